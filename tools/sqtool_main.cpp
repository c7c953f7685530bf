// sqtool: writes areas from descriptions, generates synthetic areas, and
// lists areas and shows their threads through the message-base layer.
// Errors go to standard error prefixed "sqtool: "; a usage error is
// followed by the usage text.
#include "sqtool_main.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "area_dump.h"
#include "area_generator.h"
#include "area_text.h"
#include "area_tree.h"
#include "area_writer.h"
#include "areas/fidoconfig.h"
#include "areas_list.h"
#include "jam_generator.h"
#include "jam_text.h"
#include "jam_writer.h"
#include "msgbase/jam_format.h"
#include "msgbase/msgbase.h"
#include "thread_check_run.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
// Separates a command line that makes no sense (2) from a command that was understood but failed
// (1), so scripts can tell them apart.
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: sqtool write DESCRIPTION AREA\n"
    "       sqtool write --jam DESCRIPTION AREA\n"
    "       sqtool gen AREA --count N [--replies SHARE] [--dupes SHARE] [--seed S]\n"
    "       sqtool gen --jam AREA --count N [--replies SHARE] [--dupes SHARE] [--seed S]\n"
    "                  [--deleted SHARE] [--moved SHARE] [--purged SHARE] [--linked SHARE]\n"
    "                  [--mislinked SHARE] [--base N]\n"
    "       sqtool dump AREA\n"
    "       sqtool tree AREA\n"
    "       sqtool areas [--explain] [CONFIG]\n"
    "       sqtool check AREA... | -AAREAS.BBS | --fidoconfig[=CONFIG] ...\n"
    "       sqtool --help | --version\n"
    "\n"
    "  write  writes AREA.sqd and AREA.sqi from a text description ('-' reads standard input)\n"
    "         --jam: AREA.jhr, AREA.jdt and AREA.jdx from a JAM description\n"
    "  gen    writes a synthetic area of N messages (replies 0.6, dupes 0.01, seed 1 by default)\n"
    "         --jam: a JAM area of N records (deleted 0.02, moved 0.01, purged 0.02, linked 0.1,\n"
    "         mislinked 0.01, base 1001 by default)\n"
    "         write and gen keep an area that is at AREA; --force replaces it\n"
    "  dump   lists every message: number, unique id, attribute, links, control information\n"
    "  tree   shows the threads as the reply links of the headers draw them\n"
    "  areas  prints an AREAS.BBS of the Squish and JAM areas of a tosser configuration\n"
    "         (CONFIG, else $FIDOCONFIG, else /etc/fido/config)\n"
    "  check  tells whether the threads of areas are sound, or need a link run or a relink\n"
    "         (kestran --relink); exits with 0 (sound), 1 (not sound) or 2 (cannot be read)\n";

// Prints "sqtool: what" and the usage text on standard error. Returns the usage exit status.
int usage_error(const std::string& what) {
  // The text goes through %s, so a percent sign in a user's argument is printed as it stands.
  std::fprintf(stderr, "sqtool: %s\n%s", what.c_str(), kUsage);
  return kExitUsage;
}

// Prints "sqtool: what" on standard error. Returns the error exit status.
int error(const std::string& what) {
  std::fprintf(stderr, "sqtool: %s\n", what.c_str());
  return kExitError;
}

// Reads all of `path` ('-' = standard input) into `*text`. Returns true, or false with `err` set.
bool read_input(const std::string& path, std::string* text, std::string* err) {
  bool is_stdin = path == "-";
  // Binary mode hands the bytes of a named file to the parser unchanged.
  std::FILE* f = is_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (!f) {
    *err = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  char buf[65536];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, got);
  // fread returns 0 both at the end of the input and on an error; only ferror tells them apart.
  // What was read before an error stays in `*text`.
  bool ok = !std::ferror(f);
  if (!ok) *err = "cannot read " + path + ": " + std::strerror(errno);
  // Standard input was not opened here, so it is left open. The error text is built before this
  // call, which could change errno.
  if (!is_stdin) std::fclose(f);
  return ok;
}

// Prints "AREA: N messages written (L live, D deleted, P purged)" for the records of a JAM area.
void print_jam_written(const std::string& area, const std::vector<JamAreaMessage>& messages) {
  std::size_t deleted = 0, purged = 0;
  for (const JamAreaMessage& m : messages) {
    // Purged is tested first, so a purged record that also has the deleted bit counts once and the
    // subtraction below cannot wrap. Moved messages count as live. The first figure covers every
    // record: 10 records with 2 deleted and 1 purged print as 10 written, 7 live.
    if (m.state == JamMessageState::kPurged) purged++;
    else if (m.state == JamMessageState::kDeleted || (m.attribute & kJamAttrDeleted)) deleted++;
  }
  std::printf("%s: %zu messages written (%zu live, %zu deleted, %zu purged)\n", area.c_str(), messages.size(),
              messages.size() - deleted - purged, deleted, purged);
}

// What --force asks of the writers.
ExistingArea existing_area(bool force) { return force ? ExistingArea::kReplace : ExistingArea::kKeep; }

// sqtool write [--jam] [--force] DESCRIPTION AREA.
int cmd_write(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  bool jam = false, force = false;
  for (std::size_t i = 1; i < args.size(); i++) {
    if (args[i] == "--jam") jam = true;
    else if (args[i] == "--force") force = true;
    else names.push_back(args[i]);
  }
  if (names.size() != 2) return usage_error("write needs DESCRIPTION and AREA");
  const std::string& desc = names[0];
  const std::string& area = names[1];
  const ExistingArea existing = existing_area(force);
  std::string text, err;
  // Before the description is read: an area in the way is the first thing to know.
  if (!check_area_path(area, jam ? OutputFormat::kJam : OutputFormat::kSquish, existing, &err))
    return error(area + ": " + err);
  if (!read_input(desc, &text, &err)) return error(err);
  const std::string source = desc == "-" ? "standard input" : desc;
  if (jam) {
    std::vector<JamAreaMessage> messages;
    JamAreaSettings settings;
    if (!parse_jam_text(text, &messages, &settings, &err)) return error(source + ": " + err);
    if (!write_jam_area(area, messages, settings, &err, existing)) return error(area + ": " + err);
    print_jam_written(area, messages);
    return kExitOk;
  }
  std::vector<AreaMessage> messages;
  if (!parse_area_text(text, &messages, &err)) return error(source + ": " + err);
  if (!write_area(area, messages, &err, existing)) return error(area + ": " + err);
  std::printf("%s: %zu messages written\n", area.c_str(), messages.size());
  return kExitOk;
}

// Parses a whole decimal number 0..4294967295. Returns true and sets `*v`, or false.
bool parse_count(const std::string& s, uint32_t* v) {
  // Ten digits are enough for 4294967295 and keep the sum far below the 64-bit limit. Leading
  // zeros count towards the ten.
  if (s.empty() || s.size() > 10) return false;
  uint64_t n = 0;
  for (char c : s) {
    // Signs and blanks are refused too, so "-1" and "+5" are not numbers here.
    if (c < '0' || c > '9') return false;
    n = n * 10 + uint64_t(c - '0');
  }
  // Ten digits can still be too many for 32 bits: 4294967296 is refused here. `*v` is left alone
  // on every failure.
  if (n > 0xFFFFFFFFull) return false;
  *v = uint32_t(n);
  return true;
}

// Parses a share from 0 to 1. Returns true and sets `*v`, or false.
bool parse_share(const std::string& s, double* v) {
  // strtod would convert nothing from an empty string and still leave `end` at the terminator, so
  // the test below would accept it as 0.
  if (s.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an old value would look like a
  // failure.
  errno = 0;
  double d = std::strtod(s.c_str(), &end);
  // `*end` catches trailing characters as in "0.5x". The isfinite test is needed for "nan", which
  // strtod accepts and which is neither below 0 nor above 1.
  if (errno || *end || !std::isfinite(d) || d < 0 || d > 1) return false;
  *v = d;
  return true;
}

// sqtool gen [--jam] [--force] AREA --count N [--replies SHARE] [--dupes SHARE] [--seed S] and, with --jam,
// [--deleted SHARE] [--moved SHARE] [--purged SHARE] [--linked SHARE] [--mislinked SHARE] [--base N].
int cmd_gen(const std::vector<std::string>& args) {
  GeneratorSettings s;
  JamGeneratorSettings j;
  std::string area;
  bool have_area = false, have_count = false, jam = false, force = false;
  static const char* const kJamOptions[] = {"--deleted", "--moved", "--purged", "--linked", "--mislinked", "--base"};
  std::vector<std::string> jam_only;  // JAM options given, for the check once --jam is known
  for (std::size_t i = 1; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == "--jam") {
      jam = true;
      continue;
    }
    if (a == "--force") {
      force = true;
      continue;
    }
    if (a.rfind("--", 0) != 0) {
      if (have_area) return usage_error("gen takes one AREA");
      area = a;
      have_area = true;
      continue;
    }
    bool is_jam_option = false;
    for (const char* o : kJamOptions) is_jam_option = is_jam_option || a == o;
    if (a != "--count" && a != "--replies" && a != "--dupes" && a != "--seed" && !is_jam_option)
      return usage_error("unknown option '" + a + "'");
    if (is_jam_option) jam_only.push_back(a);
    if (i + 1 >= args.size()) return usage_error(a + " needs a value");
    const std::string& v = args[++i];
    bool ok;
    const bool whole = a == "--count" || a == "--seed" || a == "--base";
    if (a == "--count") ok = have_count = parse_count(v, &s.count);
    else if (a == "--seed") ok = parse_count(v, &s.seed);
    else if (a == "--base") ok = parse_count(v, &j.base_msg_num) && j.base_msg_num > 0;
    else if (a == "--replies") ok = parse_share(v, &s.reply_share);
    else if (a == "--dupes") ok = parse_share(v, &s.dupe_share);
    else if (a == "--purged") ok = parse_share(v, &s.purged_share);
    else if (a == "--deleted") ok = parse_share(v, &j.deleted_share);
    else if (a == "--moved") ok = parse_share(v, &j.moved_share);
    else if (a == "--linked") ok = parse_share(v, &j.linked_share);
    else ok = parse_share(v, &j.mislinked_share);
    if (!ok) {
      const char* want = a == "--base" ? "a whole number from 1 to 4294967295"
                         : whole       ? "a whole number from 0 to 4294967295"
                                       : "a number from 0 to 1";
      return usage_error("bad value '" + v + "' for " + a + " (" + want + ")");
    }
  }
  if (!jam && !jam_only.empty()) return usage_error(jam_only[0] + " is for JAM areas (gen --jam)");
  if (!have_area) return usage_error("gen needs AREA");
  if (!have_count) return usage_error("gen needs --count N");
  const ExistingArea existing = existing_area(force);
  std::string err;
  // Before a large area is generated for nothing.
  if (!check_area_path(area, jam ? OutputFormat::kJam : OutputFormat::kSquish, existing, &err))
    return error(area + ": " + err);
  if (jam) {
    const JamGeneratedArea g = generate_jam_area(s, j);
    if (!write_jam_area(area, g.messages, g.settings, &err, existing)) return error(area + ": " + err);
    print_jam_written(area, g.messages);
    return kExitOk;
  }
  std::vector<AreaMessage> messages = generate_messages(s);
  if (!write_area(area, messages, &err, existing)) return error(area + ": " + err);
  std::printf("%s: %zu messages written\n", area.c_str(), messages.size());
  return kExitOk;
}

// Prints the thread view (`tree`) or the listing of `area` with the layer open. Returns the exit status.
int run_listing(const std::string& area, bool tree) {
  const ApiInit init = kDefaultApiInit;
  // When opening fails the function returns at once, without the api_close below.
  if (api_open(&init) == -1) return error("the message-base layer cannot be initialised");
  std::string err;
  bool ok = tree ? print_area_tree(area, stdout, &err) : dump_area(area, stdout, &err);
  // Pushes the listing out before an error goes to standard error, so the message follows the
  // lines already printed when both reach the same terminal.
  std::fflush(stdout);
  // The status returned by error() is dropped here because the layer still has to be closed.
  if (!ok) error(err);
  if (api_close() == -1) {
    error("the message-base layer cannot be deinitialised");
    // A listing that succeeded still ends in the error status when the layer fails to close. If
    // both fail, both messages are printed.
    ok = false;
  }
  return ok ? kExitOk : kExitError;
}

// sqtool dump AREA.
int cmd_dump(const std::vector<std::string>& args) {
  // The count includes the command itself, so exactly one AREA is accepted.
  if (args.size() != 2) return usage_error("dump needs AREA");
  return run_listing(args[1], false);
}

// sqtool tree AREA.
int cmd_tree(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage_error("tree needs AREA");
  return run_listing(args[1], true);
}

// sqtool areas [--explain] [CONFIG].
int cmd_areas(const std::vector<std::string>& args) {
  bool explain = false, have_config = false;
  std::string config;
  for (std::size_t i = 1; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == "--explain") {
      explain = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option '" + a + "'");
    } else if (have_config) {
      return usage_error("areas takes one CONFIG");
    } else {
      config = a;
      have_config = true;
    }
  }
  FidoConfig areas;
  std::string err;
  // `config` is still empty when no CONFIG was given; default_config_path then has to supply the
  // path.
  if (!read_fidoconfig(default_config_path(config), ConfigFiles{}, &areas, &err)) return error(err);
  if (!write_areas_list(areas, explain, stdout, stderr)) {
    return error(std::string("cannot write the area list: ") + std::strerror(errno));
  }
  return kExitOk;
}

// sqtool check AREA... | -AFILE | -A FILE | --fidoconfig[=FILE], in any number and order.
int cmd_check(const std::vector<std::string>& args) {
  static const char kFidoconfig[] = "--fidoconfig";
  std::vector<CheckSource> sources;
  for (std::size_t i = 1; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == kFidoconfig) {
      sources.push_back({CheckSourceKind::kFidoconfig, ""});
    } else if (a.rfind(std::string(kFidoconfig) + "=", 0) == 0) {
      if (a.size() == sizeof kFidoconfig) return usage_error(a + " needs a FILE");
      sources.push_back({CheckSourceKind::kFidoconfig, a.substr(sizeof kFidoconfig)});
    } else if (a == "-A") {
      if (i + 1 >= args.size()) return usage_error("-A needs an AREAS.BBS");
      sources.push_back({CheckSourceKind::kAreasBbs, args[++i]});
    } else if (a.rfind("-A", 0) == 0) {
      sources.push_back({CheckSourceKind::kAreasBbs, a.substr(2)});
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option '" + a + "'");
    } else {
      sources.push_back({CheckSourceKind::kArea, a});
    }
  }
  if (sources.empty()) return usage_error("check needs AREA, -AAREAS.BBS or --fidoconfig");
  return run_thread_check(sources);
}

}  // namespace

int sqtool_main(const std::vector<std::string>& args) {
  if (args.empty()) return usage_error("no command given");
  const std::string& cmd = args[0];
  if (cmd == "help" || cmd == "--help" || cmd == "-h") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (cmd == "--version" || cmd == "-V") {
    std::printf("sqtool %s\n", KESTRAN_VERSION);
    return kExitOk;
  }
  if (cmd == "write") return cmd_write(args);
  if (cmd == "gen") return cmd_gen(args);
  if (cmd == "dump") return cmd_dump(args);
  if (cmd == "tree") return cmd_tree(args);
  if (cmd == "areas") return cmd_areas(args);
  if (cmd == "check") return cmd_check(args);
  return usage_error("unknown command '" + cmd + "'");
}
