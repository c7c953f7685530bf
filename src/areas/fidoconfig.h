// Reader of the common configuration file of the Unix tosser suites: the
// EchoArea and LocalArea lines it declares, with includes, variables,
// conditional blocks and EchoAreaDefaults applied, and the ImportLog and
// LinkWithImportLog keywords. It only reads text files; it never runs a
// command and never touches a message base.
#ifndef KESTRAN_AREAS_FIDOCONFIG_H
#define KESTRAN_AREAS_FIDOCONFIG_H

#include <map>
#include <string>
#include <vector>

// One EchoArea or LocalArea line that was read (not one in a skipped block), defaults applied.
struct ConfigArea {
  std::string file;      // the file it stands in, as it was named
  int line = 0;          // the number of its first physical line
  std::string keyword;   // "EchoArea" or "LocalArea"
  std::string tag;       // empty when the line has no tag
  std::string path;      // empty when the line has no path word
  std::string type;      // value of the last -b, or "Msg" without any
  bool pass = false;     // the path word is "passthrough", or -pass was given (or passthrough in the defaults)
  bool nolink = false;   // -nolink given and not undone by a later -link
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
  std::string value;  // the rest of the line, blanks at either end and one pair of double quotes dropped
  std::string file;   // the file of that line, as it was named; empty when no line gives the keyword
  int line = 0;       // the number of its first physical line; 0 when no line gives the keyword
};

// What a configuration declares.
struct FidoConfig {
  std::vector<ConfigArea> areas;
  std::vector<ConfigNote> notes;
  ConfigSetting import_log;             // ImportLog FILE: where the tosser writes the tags of the areas it tossed into
  ConfigSetting link_with_import_log;   // LinkWithImportLog yes|no|kill, the word as written
};

// Where the files come from: the disk, or (for tests and fuzzing) only the given map of name to contents.
struct ConfigFiles {
  const std::map<std::string, std::string>* memory = nullptr;
};

// The configuration named by `arg`, else by $FIDOCONFIG (when set and not empty), else the system's default file.
std::string default_config_path(const std::string& arg);
// Reads the configuration `path` with its includes into `*out`. Returns true, or false with `*err` "FILE:LINE: what".
bool read_fidoconfig(const std::string& path, const ConfigFiles& files, FidoConfig* out, std::string* err);
// Returns true when `text` matches the shell-style `pattern` (* and ?), ASCII letters compared without case.
bool config_pattern_match(const std::string& text, const std::string& pattern);

#endif
