// Reader of the common configuration file of the Unix tosser suites: the
// EchoArea and LocalArea lines it declares, with includes, variables,
// conditional blocks and EchoAreaDefaults applied (and the NetmailArea,
// BadArea and DupeArea lines, which are not linked), and the ImportLog and
// LinkWithImportLog keywords. It only reads text files; it never runs a
// command and never touches a message base.
#ifndef KESTRAN_AREAS_FIDOCONFIG_H
#define KESTRAN_AREAS_FIDOCONFIG_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// One area line that was read (not one in a skipped block), defaults applied: an EchoArea or LocalArea line,
// or a NetmailArea, BadArea or DupeArea line, whose area holds netmail or rejected mail.
struct ConfigArea {
  std::string file;      // the file it stands in, as it was named
  int line = 0;          // the number of its first physical line
  std::string keyword;   // "EchoArea", "LocalArea", "NetmailArea", "BadArea" or "DupeArea"
  std::string tag;       // empty when the line has no tag
  std::string path;      // empty when the line has no path word
  std::string type;      // value of the last -b, or "Msg" without any
  bool pass = false;     // the path word is "passthrough", or -pass was given (or passthrough in the defaults)
  bool nolink = false;   // -nolink given and not undone by a later -link
  std::string unknown;   // why the line may name another area: "unknown variable NAME" for a variable of the line
                         // (or "... in EchoAreaDefaults" for one of the defaults in force) whose value is not known
                         // (neither set nor in the environment, or last set by a skipped line or to an unknown
                         // value); "" when every value is known
};

// A line reported and skipped (a back-quoted command), in file order among the areas.
struct ConfigNote {
  std::string file;
  int line = 0;
  std::string text;
  std::size_t areas_before = 0;  // how many areas were read before it
};

// A keyword that takes one value, such as ImportLog: the last line read that gives it wins.
struct ConfigSetting {
  std::string value;    // the rest of the line, blanks at either end and one pair of double quotes dropped
  std::string file;     // the file of that line, as it was named; empty when no line gives the keyword
  int line = 0;         // the number of its first physical line; 0 when no line gives the keyword
  std::string unknown;  // why the value is not known: "unknown variable NAME", or "back-quoted command not run"
                        // when the line was skipped for one; "" when it is known
};

// What a configuration declares.
struct FidoConfig {
  std::vector<ConfigArea> areas;
  std::vector<ConfigNote> notes;
  ConfigSetting import_log;            // ImportLog FILE: where the tosser writes the tags of the areas it tossed into
  ConfigSetting link_with_import_log;  // LinkWithImportLog yes|no|kill, the word as written
};

// Limits of one reading, each an error naming the file and line when passed: they keep a configuration that
// doubles a value from line to line, nests includes without end or includes the same files over and over from
// taking the memory, the stack or hours. Real configurations stay far below them.
constexpr std::size_t kConfigLineMax = 65536;  // characters of a line after substitution
constexpr int kConfigIncludeDepthMax = 64;     // includes nested in one another below the configuration
constexpr int kConfigIncludeReadsMax = 10000;  // include lines followed in all

// Where the files come from: the disk, or (for tests and fuzzing) only the given map of name to contents.
struct ConfigFiles {
  const std::map<std::string, std::string>* memory = nullptr;
};

// The configuration named by `arg`, else by $FIDOCONFIG (when set and not empty), else the system's default file.
std::string default_config_path(const std::string& arg);
// Reads the configuration `path` with its includes into `*out`. Every file is opened without waiting; the
// configuration itself may be a pipe, whose data is waited for until a stop signal comes. Returns true, or false
// with `*err` "FILE:LINE: what" (or "FILE: what" when the configuration itself cannot be read): an include that
// cannot be read (also one that is not a regular file), a file larger than 64 MiB ("cannot read ...: larger than
// 64 MiB"), an include loop, unbalanced blocks, a malformed condition, a variable whose value is not known in a
// condition or an include, one of the limits above, or a stop signal (the stop line is printed then, and `*err`
// ends in "stopped").
bool read_fidoconfig(const std::string& path, const ConfigFiles& files, FidoConfig* out, std::string* err);
// Returns `name`, a file named in `from_file` (as that was named), as it is read: an absolute or empty name as it
// stands, a relative one from the directory of `from_file` (as it stands when `from_file` names no directory).
std::string config_relative_path(const std::string& name, const std::string& from_file);
// Returns true when `text` matches the shell-style `pattern` (* and ?), ASCII letters compared without case.
bool config_pattern_match(const std::string& text, const std::string& pattern);

#endif
