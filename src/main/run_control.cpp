#include "main/run_control.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "areas/areas_bbs.h"
#include "areas/squish_config.h"
#include "link/area_pass.h"
#include "main/exit_status.h"
#include "main/fidoconfig_run.h"
#include "main/stop_signals.h"
#include "main/summary.h"
#include "main/usage.h"
#include "msgbase/msgbase.h"
#include "run/error_line.h"
#include "run/run_state.h"
#include "run/stop_request.h"

namespace {

// The option that reads a tosser configuration, alone or with "=FILE".
constexpr char kFidoconfigOption[] = "--fidoconfig";
constexpr std::size_t kFidoconfigOptionLength = sizeof kFidoconfigOption - 1;

// Paths named on the command line; each points into the argument text.
struct Options {
  const char* squish_config = nullptr;
  const char* areas_bbs = nullptr;
  const char* tag_file = nullptr;
  bool fidoconfig = false;                // --fidoconfig[=FILE] was given
  const char* fidoconfig_file = nullptr;  // its FILE, or null for $FIDOCONFIG or the system's file
};

// The words of the run flags --quiet, --dry-run and --relink (run/run_state.h).
constexpr char kQuietOption[] = "--quiet";
constexpr char kDryRunOption[] = "--dry-run";
constexpr char kRelinkOption[] = "--relink";

// True when `arg` is --quiet, --dry-run or --relink, exactly so.
bool is_flag_option(const char* arg) {
  return !std::strcmp(arg, kQuietOption) || !std::strcmp(arg, kDryRunOption) || !std::strcmp(arg, kRelinkOption);
}

// Sets quiet_run and dry_run for every --quiet and --dry-run among the
// arguments, wherever it stands: before anything is printed, since a quiet
// run prints no banner, and in every form. Before these words meant
// anything they were wrong parameters, or words after the area of the
// single-area form, where a --dry-run that went unheeded would write into
// the area that the sysop only meant to look at. Returns the index of the
// first other argument, or argc when there is none.
// A --relink counts here only before that argument: after the area of the
// single-area form it stays a word that is ignored, as it always was, and
// among the options parse_options takes it.
int take_flag_options(int argc, char** argv) {
  int first = argc;
  for (int i = argc - 1; i >= 1; --i) {
    if (!std::strcmp(argv[i], kQuietOption)) {
      quiet_run = 1;
    } else if (!std::strcmp(argv[i], kDryRunOption)) {
      dry_run = 1;
    } else if (std::strcmp(argv[i], kRelinkOption)) {
      first = i;
    }
  }
  for (int i = 1; i < first; ++i) {
    if (!std::strcmp(argv[i], kRelinkOption)) relink_links = 1;
  }
  return first;
}

// True when `arg` is --fidoconfig or --fidoconfig=FILE, exactly so.
bool is_fidoconfig_option(const char* arg) {
  return !std::strncmp(arg, kFidoconfigOption, kFidoconfigOptionLength) &&
         (arg[kFidoconfigOptionLength] == '\0' || arg[kFidoconfigOptionLength] == '=');
}

// What the command line asks for: a run, or only the usage text or the
// version line.
enum class Request { kRun, kHelp, kVersion };

// True when `arg` is an option that a run applies: "-" and one of the
// letters S, A, F, C, D in either case, whatever follows, --fidoconfig, or a
// run flag (--quiet, --dry-run, --relink).
bool is_run_option(const char* arg) {
  return (arg[0] == '-' && arg[1] != '\0' && std::strchr("SsAaFfCcDd", arg[1]) != nullptr) ||
         is_fidoconfig_option(arg) || is_flag_option(arg);
}

// The help and version words. They were wrong parameters before they meant
// anything, so only these exact arguments are taken: "-hx", "-Vx" or "--h"
// stay wrong parameters.
Request request_of(const char* arg) {
  if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h") || !std::strcmp(arg, "-?")) return Request::kHelp;
  if (!std::strcmp(arg, "--version") || !std::strcmp(arg, "-V")) return Request::kVersion;
  return Request::kRun;
}

// Looks through the option form's arguments from `first` (the first that is
// not a run flag) in the order in which a run applies them. Returns kHelp or
// kVersion when the first argument that is not a run option is a help or
// version word; kRun otherwise (the single-area form, no arguments, or a
// wrong parameter that the run reports).
Request requested(int argc, char** argv, int first) {
  if (first >= argc || argv[first][0] != '-') return Request::kRun;
  for (int i = first; i < argc; ++i) {
    if (!is_run_option(argv[i])) return request_of(argv[i]);
  }
  return Request::kRun;
}

// Forgets every configuration that `opt` names, so that nothing is linked.
void reset_configurations(Options* opt) {
  opt->squish_config = nullptr;
  opt->areas_bbs = nullptr;
  opt->fidoconfig = false;
  opt->fidoconfig_file = nullptr;
}

// Applies the option arguments in order. Returns true when all were good,
// false at the first bad one, when --fidoconfig stands beside -S or -A, and
// when --relink stands beside -C (every configuration is then reset, earlier
// flags stay).
bool parse_options(int argc, char** argv, Options* opt) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!std::strcmp(arg, kRelinkOption)) relink_links = 1;
    if (is_flag_option(arg)) continue;  // taken by take_flag_options
    if (is_fidoconfig_option(arg)) {
      opt->fidoconfig = true;
      opt->fidoconfig_file = arg[kFidoconfigOptionLength] == '=' ? arg + kFidoconfigOptionLength + 1 : nullptr;
      continue;
    }
    const char letter = is_run_option(arg) ? arg[1] : '\0';
    switch (letter) {
      case 'S': case 's': opt->squish_config = arg + 2; break;
      case 'A': case 'a': opt->areas_bbs = arg + 2; break;
      case 'F': case 'f': opt->tag_file = arg + 2; break;
      case 'C': case 'c': clear_links = 1; break;
      case 'D': case 'd': show_tags = 1; break;
      default:
        reset_configurations(opt);
        return false;
    }
  }
  // One run reads one kind of configuration: the tosser configuration's
  // exit statuses and import log have no meaning for -S and -A.
  if (opt->fidoconfig && (opt->squish_config || opt->areas_bbs)) {
    reset_configurations(opt);
    return false;
  }
  // A relink makes the links that -C would clear: the one asks the
  // opposite of the other, and neither is guessed.
  if (relink_links && clear_links) {
    reset_configurations(opt);
    return false;
  }
  return true;
}

// Says at the start of a dry run whose command line is good that nothing
// will be written.
void announce_dry_run() {
  if (dry_run && !quiet_run) std::printf("Dry run: nothing will be written.\n\n");
}

}  // namespace

int run_kestran(int argc, char** argv) {
  const int first = take_flag_options(argc, argv);
  const Request request = requested(argc, argv, first);
  if (request == Request::kVersion) {
    std::printf("KESTRAN %s\n", KESTRAN_VERSION);
    return 0;
  }
  if (!quiet_run) std::printf("KESTRAN v1.00\n\n");
  if (request == Request::kHelp) {
    std::fputs(kUsageText, stdout);
    std::fputs(kHelpText, stdout);
    return 0;
  }
  if (first >= argc) {
    std::fflush(stdout);
    // "To few" is spelled as sysops' scripts expect it; kept on purpose.
    print_error("\nERROR: To few parameters.\n\n%s", kUsageText);
    return kExitSetupError;
  }
  install_stop_handlers();
  // The record goes to the library by address, and a message-base library
  // may keep that address until the process ends; kDefaultApiInit lives that
  // long. (The Squish layer here only looks at it during api_open.)
  if (api_open(&kDefaultApiInit) == -1) {
    std::fflush(stdout);
    print_error("\nERROR: MSGAPI initialization failure.\n");
    return stop_status(kExitSetupError);
  }
  const std::time_t start_time = std::time(nullptr);

  int parameter_error = 0;
  int status = kExitOk;
  if (argv[first][0] != '-') {
    announce_dry_run();
    link_area(argv[first]);
  } else {
    Options opt;
    if (parse_options(argc, argv, &opt)) {
      announce_dry_run();
    } else {
      std::fflush(stdout);
      print_error("\nERROR: Wrong parameters.\n\n%s", kUsageText);
      parameter_error = 1;
    }
    if (opt.fidoconfig) {
      fidoconfig_run = 1;
      status = run_fidoconfig(opt.fidoconfig_file, opt.tag_file);
    }
    if (opt.squish_config) read_squish_config(opt.squish_config, opt.tag_file);
    if (opt.areas_bbs && !stop_signal) read_areas_bbs(opt.areas_bbs, opt.tag_file);
    if (!quiet_run) print_summary(total_messages, total_updated, int32_t(std::time(nullptr) - start_time));
  }

  std::fflush(stdout);
  if (api_close() == -1) {
    print_error("\nERROR: MSGAPI deinitialization failure.\n");
    return stop_status(kExitSetupError);
  }
  return stop_status(parameter_error ? kExitSetupError : status);
}
