// The state of one reading of a tosser configuration, which every kind of
// line reads and changes, and the errors that stop the reading.
#ifndef KESTRAN_AREAS_FIDOCONFIG_READING_H
#define KESTRAN_AREAS_FIDOCONFIG_READING_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "areas/fidoconfig.h"

// The comment character until a commentChar line changes it.
constexpr char kConfigDefaultCommentChar = '#';

// Variables, comment character, defaults and the include chain of one reading.
struct ConfigReading {
  const ConfigFiles* files = nullptr;
  FidoConfig* out = nullptr;
  std::string* err = nullptr;
  std::map<std::string, std::string> vars;  // set variables, by ASCII lower-case name
  char comment = kConfigDefaultCommentChar;
  // Set names (folded) whose value is not known: last set by a skipped line, or to an unknown value.
  std::set<std::string> unknown_vars;
  std::vector<std::string> defaults;  // options of EchoAreaDefaults in force
  bool defaults_pass = false;         // the defaults begin with passthrough
  std::string defaults_unknown;       // why a value of the defaults in force is not known, or ""
  std::vector<std::string> chain;     // identities of the files being read, outermost first
  int include_reads = 0;              // include lines followed so far, in all files
};

// The back quote, which runs a command for the tosser; a reader never runs it.
constexpr char kConfigBackQuote = '`';

// Notes the line `line` of `file`, which holds a back-quoted command that is not run, with `what` was done.
void config_note_command(ConfigReading& r, const std::string& file, int line, const char* what);
// Sets `*r.err` to "FILE:LINE: what" (no line when `line` is 0). Returns false.
bool config_fail(ConfigReading& r, const std::string& file, int line, const std::string& what);
// Sets `*r.err` to "FILE:LINE: KEYWORD what" from `format` and its arguments as for printf (at most 63
// characters). Returns false.
__attribute__((format(printf, 4, 5))) bool config_fail_keyword(ConfigReading& r, const std::string& file, int line,
                                                                const char* format, ...);
// Sets the error for a line that substitution made longer than kConfigLineMax. Returns false.
bool config_fail_long_line(ConfigReading& r, const std::string& file, int line);
// Sets the error for the variable `name`, whose value is not known, in the line `kw` (folded). Returns false.
bool config_fail_unknown(ConfigReading& r, const std::string& file, int line, const std::string& name,
                         const std::string& kw);

#endif
