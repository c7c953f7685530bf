#include "areas/fidoconfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

#if defined(__FreeBSD__)
constexpr char kSystemConfig[] = "/usr/local/etc/fido/config";
#else
constexpr char kSystemConfig[] = "/etc/fido/config";
#endif
constexpr char kDefaultCommentChar = '#';
constexpr char kQuote = '"';
constexpr char kBackQuote = '`';
// What an include that is a FIFO, a directory, a device or a socket gives as its reason.
constexpr char kNotRegularFile[] = "not a regular file";
// The reason of a value that came from a line skipped for its back-quoted command.
constexpr char kSkippedCommand[] = "back-quoted command not run";

// Options of an area line that take the next word as their value.
const char* const kValueOptions[] = {"-a",     "-b",         "-g",          "-p",    "-$m",     "-lr", "-lw",
                                     "-d",     "-dupeCheck", "-dupeHistory", "-scan", "-tooOld", "-tooNew"};

// Space or tab: what separates words on a line.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// ASCII lower case of `s`.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

// True when `a` and `b` are equal with ASCII letters folded.
bool iequal(const std::string& a, const std::string& b) { return a.size() == b.size() && lower(a) == lower(b); }

// `s` without blanks at either end.
std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// `s` without one pair of double quotes around it, if it has them.
std::string unquote(const std::string& s) {
  if (s.size() >= 2 && s.front() == kQuote && s.back() == kQuote) return s.substr(1, s.size() - 2);
  return s;
}

// The words of `line`: runs of non-blanks, where a double quote starts or ends
// a stretch in which blanks belong to the word; the quotes themselves are
// dropped, and an unclosed quote runs to the end of the line.
std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0, n = line.size();
  while (i < n) {
    while (i < n && is_blank(line[i])) ++i;
    if (i == n) break;
    std::string w;
    bool quoted = false;
    for (; i < n && (quoted || !is_blank(line[i])); ++i) {
      if (line[i] == kQuote) {
        quoted = !quoted;
      } else {
        w += line[i];
      }
    }
    words.push_back(w);
  }
  return words;
}

// The first word of `line` (no quotes handled) and, in `*rest`, the text after it.
std::string first_word(const std::string& line, std::string* rest) {
  std::size_t b = 0;
  while (b < line.size() && is_blank(line[b])) ++b;
  std::size_t e = b;
  while (e < line.size() && !is_blank(line[e])) ++e;
  *rest = line.substr(e);
  return line.substr(b, e - b);
}

// `line` (leading blanks already gone) without its comment: the comment
// character as the line's first character, or standing alone between blanks
// (or a blank and the line's end) outside double quotes, starts it.
std::string strip_comment(const std::string& line, char comment) {
  if (!line.empty() && line[0] == comment) return "";
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == kQuote) {
      quoted = !quoted;
    } else if (!quoted && line[i] == comment && is_blank(line[i - 1]) &&
               (i + 1 == line.size() || is_blank(line[i + 1]))) {
      return line.substr(0, i);
    }
  }
  return line;
}

// One open conditional block.
struct Block {
  bool parent_active = true;  // the lines around the block are read
  bool active = false;        // the lines of the current branch are read
  bool taken = false;         // a branch has been true (or the block is skipped whole)
  bool seen_else = false;
  int line = 0;  // line of its if
};

// The state of one reading: variables, comment character, defaults and the include chain.
struct Reader {
  const ConfigFiles* files = nullptr;
  FidoConfig* out = nullptr;
  std::string* err = nullptr;
  std::map<std::string, std::string> vars;  // set variables, by ASCII lower-case name
  char comment = kDefaultCommentChar;
  // Set names (folded) whose value is not known: last set by a skipped line, or to an unknown value.
  std::set<std::string> unknown_vars;
  std::vector<std::string> defaults;  // options of EchoAreaDefaults in force
  bool defaults_pass = false;         // the defaults begin with passthrough
  std::string defaults_unknown;       // why a value of the defaults in force is not known, or ""
  std::vector<std::string> chain;     // identities of the files being read, outermost first
  int include_reads = 0;              // include lines followed so far, in all files
};

// Sets `*r.err` to "FILE:LINE: what" (no line when `line` is 0). Returns false.
bool fail(Reader& r, const std::string& file, int line, const std::string& what) {
  *r.err = file + (line ? ":" + std::to_string(line) : std::string()) + ": " + what;
  return false;
}

// Reads the whole file `path` into `*text` and names it in `*identity`
// (device and inode on disk). An included file (`include_file`) must be a
// regular file: it is opened without waiting, so that a FIFO without a
// writer or a device cannot hold the reading up, and anything else is
// refused before a byte is read. The configuration itself may be a pipe, as
// the one who named it wants. Returns true, or false with `*why`.
bool load_file(const Reader& r, const std::string& path, bool include_file, std::string* text,
               std::string* identity, std::string* why) {
  if (r.files->memory) {
    auto it = r.files->memory->find(path);
    if (it == r.files->memory->end()) {
      *why = std::strerror(ENOENT);
      return false;
    }
    *text = it->second;
    *identity = path;
    return true;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (include_file ? O_NONBLOCK : 0));
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat st;
  const bool have_stat = ::fstat(fd, &st) == 0;
  if (include_file && (!have_stat || !S_ISREG(st.st_mode))) {
    *why = have_stat ? kNotRegularFile : std::strerror(errno);
    ::close(fd);
    return false;
  }
  *identity = have_stat ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) : path;
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0) {
      text->append(buf, std::size_t(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      *why = std::strerror(errno);
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

// True when `name` was last named by a set line that was skipped or whose value was not known.
bool unknown_set(const Reader& r, const std::string& name) { return r.unknown_vars.count(lower(name)) != 0; }

// The value of `[name]`: a set variable (name folded), else the environment
// variable of exactly that name, else empty. `*known` tells whether the
// value is known: a name that is neither, or whose last set line was
// skipped or had an unknown value, is not.
std::string lookup(const Reader& r, const std::string& name, bool* known) {
  auto it = r.vars.find(lower(name));
  *known = it != r.vars.end();
  if (*known) return it->second;
  const char* env = unknown_set(r, name) ? nullptr : std::getenv(name.c_str());
  *known = env != nullptr;
  return env ? env : "";
}

// True when `name` is a set variable or an environment variable.
bool defined(const Reader& r, const std::string& name) {
  return r.vars.count(lower(name)) || std::getenv(name.c_str()) != nullptr;
}

// One line after substitution.
struct Substituted {
  std::string text;     // the line with every [NAME] replaced by its value
  std::string unknown;  // the first NAME whose value is not known, or ""
};

// Replaces every `[NAME]` of `line` by its value, once (values are not
// scanned again), into `*out`. Returns true, or false as soon as the text
// grows past kConfigLineMax characters (which also bounds a value that set
// lines double from line to line).
bool substitute(const Reader& r, const std::string& line, Substituted* out) {
  out->text.clear();
  out->unknown.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t open = line.find('[', i);
    std::size_t close = open == std::string::npos ? open : line.find(']', open + 1);
    if (close == std::string::npos || close == open + 1) {
      std::size_t upto = close == std::string::npos ? line.size() : close + 1;
      out->text.append(line, i, upto - i);
      i = upto;
    } else {
      out->text.append(line, i, open - i);
      const std::string name = line.substr(open + 1, close - open - 1);
      bool known = false;
      out->text += lookup(r, name, &known);
      if (!known && out->unknown.empty()) out->unknown = name;
      i = close + 1;
    }
    if (out->text.size() > kConfigLineMax) return false;
  }
  return true;
}

// Sets the error for a line that substitution made too long. Returns false.
bool fail_long_line(Reader& r, const std::string& file, int line) {
  return fail(r, file, line, "line longer than " + std::to_string(kConfigLineMax) + " characters after substitution");
}

// Sets the error for a value of the line `kw` (folded) that is not known. Returns false.
bool fail_unknown(Reader& r, const std::string& file, int line, const std::string& name, const std::string& kw) {
  return fail(r, file, line, "unknown variable " + name + " in " + kw);
}

// Evaluates `expr` (already substituted): [not] A==B, A!=B, A=~PATTERN or
// A!~PATTERN, values compared without ASCII case. Returns true and sets
// `*value`, or false when the expression has no operator.
bool evaluate(const std::string& expr, bool* value) {
  std::string rest;
  std::string e = expr;
  bool negate = false;
  if (iequal(first_word(e, &rest), "not") && !rest.empty()) {
    negate = true;
    e = rest;
  }
  for (std::size_t i = 0; i + 1 < e.size(); ++i) {
    const char a = e[i], b = e[i + 1];
    const bool eq = a == '=' && b == '=', ne = a == '!' && b == '=';
    const bool match = a == '=' && b == '~', nomatch = a == '!' && b == '~';
    if (!eq && !ne && !match && !nomatch) continue;
    const std::string left = unquote(trim(e.substr(0, i)));
    const std::string right = unquote(trim(e.substr(i + 2)));
    bool v = (eq || ne) ? iequal(left, right) : config_pattern_match(left, right);
    if (ne || nomatch) v = !v;
    *value = negate ? !v : v;
    return true;
  }
  return false;
}

// True when the lines at this point of the file are read.
bool reading(const std::vector<Block>& blocks) { return blocks.empty() || blocks.back().active; }

// True when the conditional line `kw` (folded) has its condition evaluated
// here: if, ifdef and ifndef in lines that are read, elseif when no branch
// of its block was taken yet.
bool evaluated_here(const std::string& kw, const std::vector<Block>& blocks) {
  if (kw == "if" || kw == "ifdef" || kw == "ifndef") return reading(blocks);
  if (kw != "elseif" || blocks.empty()) return false;
  const Block& b = blocks.back();
  return b.parent_active && !b.taken && !b.seen_else;
}

// Sets `*r.err` to "FILE:LINE: KEYWORD what", `format` and its arguments as for
// printf. The text is formatted at run time so that it stays one string
// constant in the program: joined from pieces, the compiler may store
// " without" as an instruction operand, and package checkers then read it
// with the next byte as a misspelt word. Returns false.
__attribute__((format(printf, 4, 5))) bool fail_keyword(Reader& r, const std::string& file, int line,
                                                         const char* format, ...) {
  char what[64];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(what, sizeof what, format, args);
  va_end(args);
  return fail(r, file, line, what);
}

// Evaluates the condition `rest` (substituted) of the conditional line `kw`
// into `*v`. Returns true, or false with the error set for a malformed one.
bool condition(Reader& r, const std::string& file, int line, const std::string& kw, const std::string& rest,
               bool* v) {
  if (kw == "if" || kw == "elseif") {
    if (evaluate(rest, v)) return true;
    return fail_keyword(r, file, line, "%s without ==, !=, =~ or !~", kw.c_str());
  }
  std::string ignored;
  const std::string name = first_word(rest, &ignored);
  if (name.empty()) return fail_keyword(r, file, line, "%s without a name", kw.c_str());
  // Such a name is defined for the tosser, with a value that is not known here.
  if (unknown_set(r, name)) return fail_unknown(r, file, line, name, kw);
  *v = defined(r, name) == (kw == "ifdef");
  return true;
}

// Handles if, ifdef, ifndef, elseif, else and endif (`kw` folded, `rest`
// after it, substituted when the condition is evaluated; `forced_false`
// when the line holds a back-quoted command, which makes its condition
// false). Returns false with the error set when the blocks do not balance
// or a condition is malformed.
bool conditional(Reader& r, const std::string& file, int line, const std::string& kw, const std::string& rest,
                 bool forced_false, std::vector<Block>& blocks) {
  const bool evaluate_it = evaluated_here(kw, blocks);
  bool v = false;
  if (evaluate_it && !forced_false && !condition(r, file, line, kw, rest, &v)) return false;
  if (kw == "if" || kw == "ifdef" || kw == "ifndef") {
    Block b;
    b.line = line;
    b.parent_active = reading(blocks);
    b.active = v;
    b.taken = !b.parent_active || v;
    blocks.push_back(b);
    return true;
  }
  if (blocks.empty()) return fail_keyword(r, file, line, "%s without if", kw.c_str());
  Block& b = blocks.back();
  if (kw == "endif") {
    blocks.pop_back();
    return true;
  }
  if (b.seen_else) return fail_keyword(r, file, line, "%s after else", kw.c_str());
  if (kw == "else") {
    b.seen_else = true;
    b.active = !b.taken;
    b.taken = true;
    return true;
  }
  b.active = evaluate_it && v;  // elseif
  b.taken = b.taken || b.active;
  return true;
}

// "Squish", "Jam" or "Msg" for those words in any case; other words as written.
std::string type_name(const std::string& word) {
  for (const char* t : {"Squish", "Jam", "Msg"}) {
    if (iequal(word, t)) return t;
  }
  return word;
}

// True when the option `word` takes the next word as its value.
bool takes_value(const std::string& word) {
  for (const char* o : kValueOptions) {
    if (iequal(word, o)) return true;
  }
  return false;
}

// Records an EchoArea or LocalArea line from its words after the keyword
// (tag, path, options and links): the defaults' options are walked first and
// the line's own after them, so that the line's win.
void add_area(Reader& r, const std::string& file, int line, const std::string& keyword,
              const std::vector<std::string>& words, const std::string& unknown) {
  ConfigArea a;
  a.file = file;
  a.line = line;
  a.keyword = keyword;
  a.unknown = unknown.empty() ? r.defaults_unknown : "unknown variable " + unknown;
  if (words.size() > 0) a.tag = words[0];
  if (words.size() > 1) a.path = words[1];
  a.type = "Msg";
  a.pass = r.defaults_pass || iequal(a.path, "passthrough");
  std::vector<std::string> opts = r.defaults;
  if (words.size() > 2) opts.insert(opts.end(), words.begin() + 2, words.end());
  for (std::size_t i = 0; i < opts.size(); ++i) {
    const std::string& o = opts[i];
    if (o.empty() || o[0] != '-') continue;
    if (iequal(o, "-b")) {
      if (i + 1 < opts.size()) a.type = type_name(opts[++i]);
    } else if (iequal(o, "-pass")) {
      a.pass = true;
    } else if (iequal(o, "-nolink")) {
      a.nolink = true;
    } else if (iequal(o, "-link")) {
      a.nolink = false;
    } else if (takes_value(o)) {
      ++i;
    }
  }
  r.out->areas.push_back(a);
}

bool read_file(Reader& r, const std::string& path, int from_line, const std::string& from_file);

// True when `kw` (folded) opens, continues or closes a conditional block.
bool is_conditional(const std::string& kw) {
  return kw == "if" || kw == "ifdef" || kw == "ifndef" || kw == "elseif" || kw == "else" || kw == "endif";
}

// Records that the line holds a back-quoted command, which is never run.
void note_command(Reader& r, const std::string& file, int line, const char* what) {
  r.out->notes.push_back(ConfigNote{file, line, what, r.out->areas.size()});
}

// The variable name of a set line, from the text `rest` after its keyword.
std::string set_name(const std::string& rest) { return trim(rest.substr(0, rest.find('='))); }

// Marks the variable `name` (when not empty) as one whose value is not known from here on.
void forget_variable(Reader& r, const std::string& name) {
  if (name.empty()) return;
  r.vars.erase(lower(name));
  r.unknown_vars.insert(lower(name));
}

// The setting that the keyword `kw` (folded) gives, or null for another keyword.
ConfigSetting* setting_of(Reader& r, const std::string& kw) {
  if (kw == "importlog") return &r.out->import_log;
  if (kw == "linkwithimportlog") return &r.out->link_with_import_log;
  return nullptr;
}

// What a line `line_text` (substituted) that is skipped for its back-quoted
// command would have set is not known: its variable, or its setting.
void forget_skipped(Reader& r, const std::string& file, int line, const std::string& line_text) {
  std::string rest;
  const std::string kw = lower(first_word(line_text, &rest));
  if (kw == "set") forget_variable(r, set_name(rest));
  if (ConfigSetting* s = setting_of(r, kw)) *s = ConfigSetting{"", file, line, kSkippedCommand};
}

// Handles one logical line (continuations joined) of `file`. Lines in a
// block that is not read are only looked at for the conditional keywords.
// A variable whose value is not known stops reading in a condition or an
// include, since the lines that follow could not be told; in a set line it
// makes the variable unknown in turn, and in an area line, EchoAreaDefaults
// or a setting it is recorded with what it gives.
// Returns false with the error set when reading must stop.
bool handle_line(Reader& r, const std::string& file, int line, const std::string& logical,
                 std::vector<Block>& blocks) {
  const std::string text = trim(logical);
  if (text.empty()) return true;
  const bool active = reading(blocks);
  std::string rest;
  std::string kw = lower(first_word(text, &rest));
  if (kw == "commentchar") {
    // Taken before comments are stripped: the new character may be the old one.
    std::string ignored;
    const std::string c = first_word(rest, &ignored);
    if (active && c.size() == 1) r.comment = c[0];
    return true;
  }
  const std::string stripped = strip_comment(text, r.comment);
  if (stripped.empty()) return true;
  kw = lower(first_word(stripped, &rest));
  if (is_conditional(kw)) {
    const bool evaluate_it = evaluated_here(kw, blocks);
    Substituted body{rest, ""};
    if (evaluate_it && !substitute(r, rest, &body)) return fail_long_line(r, file, line);
    const bool forced_false = evaluate_it && body.text.find(kBackQuote) != std::string::npos;
    if (forced_false) {
      note_command(r, file, line, "back-quoted command not run; condition taken as false");
    } else if (!body.unknown.empty()) {
      return fail_unknown(r, file, line, body.unknown, kw);
    }
    return conditional(r, file, line, kw, body.text, forced_false, blocks);
  }
  if (!active) return true;
  Substituted sub;
  if (!substitute(r, stripped, &sub)) return fail_long_line(r, file, line);
  const std::string& line_text = sub.text;
  if (line_text.find(kBackQuote) != std::string::npos) {
    note_command(r, file, line, "back-quoted command not run; line skipped");
    forget_skipped(r, file, line, line_text);
    return true;
  }
  std::string kw_raw = first_word(line_text, &rest);
  kw = lower(kw_raw);
  if (kw == "set") {
    const std::size_t eq = rest.find('=');
    const std::string name = set_name(rest);
    const std::string value = eq == std::string::npos ? "" : unquote(trim(rest.substr(eq + 1)));
    if (!sub.unknown.empty()) {
      forget_variable(r, name);
    } else if (!name.empty()) {
      r.vars[lower(name)] = value;
      r.unknown_vars.erase(lower(name));
    }
    return true;
  }
  if (kw == "include") {
    std::string name = unquote(trim(rest));
    if (!sub.unknown.empty()) return fail_unknown(r, file, line, sub.unknown, kw);
    if (name.empty()) return fail(r, file, line, "include without a file name");
    name = config_relative_path(name, file);
    const std::string cannot = "cannot read include " + name + ": ";
    if (int(r.chain.size()) > kConfigIncludeDepthMax) {
      return fail(r, file, line, cannot + "nested more than " + std::to_string(kConfigIncludeDepthMax) + " deep");
    }
    if (++r.include_reads > kConfigIncludeReadsMax) {
      return fail(r, file, line, cannot + "more than " + std::to_string(kConfigIncludeReadsMax) + " includes in all");
    }
    return read_file(r, name, line, file);
  }
  if (kw == "echoareadefaults") {
    std::vector<std::string> words = split_words(rest);
    r.defaults.clear();
    r.defaults_pass = false;
    r.defaults_unknown = sub.unknown.empty() ? "" : "unknown variable " + sub.unknown + " in EchoAreaDefaults";
    if (words.empty() || iequal(words[0], "off")) return true;
    if (iequal(words[0], "passthrough")) {
      r.defaults_pass = true;
      words.erase(words.begin());
    }
    r.defaults = words;
    return true;
  }
  if (ConfigSetting* s = setting_of(r, kw)) {
    *s = ConfigSetting{unquote(trim(rest)), file, line, sub.unknown.empty() ? "" : "unknown variable " + sub.unknown};
    return true;
  }
  if (kw == "echoarea" || kw == "localarea") {
    add_area(r, file, line, kw == "echoarea" ? "EchoArea" : "LocalArea", split_words(rest), sub.unknown);
  }
  return true;
}

// Reads the file `path`, included from `from_file` line `from_line` (0 for
// the configuration itself). Returns false with the error set.
bool read_file(Reader& r, const std::string& path, int from_line, const std::string& from_file) {
  std::string text, identity, why;
  if (!load_file(r, path, from_line != 0, &text, &identity, &why)) {
    if (!from_line) return fail(r, path, 0, "cannot open: " + why);
    return fail(r, from_file, from_line, "cannot open include " + path + ": " + why);
  }
  for (const std::string& open : r.chain) {
    if (open == identity) return fail(r, from_file, from_line, "include loop: " + path + " is already being read");
  }
  r.chain.push_back(identity);
  std::vector<Block> blocks;
  std::string logical;
  int logical_line = 0;
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::size_t len = end - at;
    // A CR before the LF ends the line with it, and so does a CR that is the file's last byte.
    if (len > 0 && text[end - 1] == '\r') --len;
    std::string physical = text.substr(at, len);
    at = nl == std::string::npos ? text.size() : nl + 1;
    ++number;
    if (logical.empty() && !logical_line) logical_line = number;
    if (physical.size() >= 2 && physical.back() == '\\' && is_blank(physical[physical.size() - 2]) &&
        at < text.size()) {
      physical.pop_back();
      logical += physical;
      continue;
    }
    logical += physical;
    if (!handle_line(r, path, logical_line, logical, blocks)) return false;
    logical.clear();
    logical_line = 0;
  }
  if (!blocks.empty()) return fail(r, path, blocks.back().line, "if without endif");
  r.chain.pop_back();
  return true;
}

}  // namespace

std::string default_config_path(const std::string& arg) {
  if (!arg.empty()) return arg;
  const char* env = std::getenv("FIDOCONFIG");
  if (env && *env) return env;
  return kSystemConfig;
}

bool read_fidoconfig(const std::string& path, const ConfigFiles& files, FidoConfig* out, std::string* err) {
  Reader r;
  r.files = &files;
  r.out = out;
  r.err = err;
  r.vars["os"] = "UNIX";
  r.vars["module"] = "";
  return read_file(r, path, 0, "");
}

std::string config_relative_path(const std::string& name, const std::string& from_file) {
  if (name.empty() || name[0] == '/') return name;
  const std::size_t slash = from_file.rfind('/');
  return slash == std::string::npos ? name : from_file.substr(0, slash + 1) + name;
}

bool config_pattern_match(const std::string& text, const std::string& pattern) {
  // Iterative match with one back-up point: the last '*' seen and where the
  // text stood then, which keeps it linear in practice and never recursive.
  std::size_t t = 0, p = 0;
  std::size_t star = std::string::npos, star_t = 0;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_t = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}
