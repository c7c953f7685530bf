#include "areas/fidoconfig_reading.h"

#include <cstdarg>
#include <cstdio>

void config_note_command(ConfigReading& r, const std::string& file, int line, const char* what) {
  r.out->notes.push_back(ConfigNote{file, line, what, r.out->areas.size()});
}

bool config_fail(ConfigReading& r, const std::string& file, int line, const std::string& what) {
  *r.err = file + (line ? ":" + std::to_string(line) : std::string()) + ": " + what;
  return false;
}

// The text is formatted at run time so that it stays one string constant in
// the program: joined from pieces, the compiler may store " without" as an
// instruction operand, and package checkers then read it with the next byte
// as a misspelt word.
bool config_fail_keyword(ConfigReading& r, const std::string& file, int line, const char* format, ...) {
  char what[64];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(what, sizeof what, format, args);
  va_end(args);
  return config_fail(r, file, line, what);
}

bool config_fail_long_line(ConfigReading& r, const std::string& file, int line) {
  return config_fail(r, file, line,
                     "line longer than " + std::to_string(kConfigLineMax) + " characters after substitution");
}

bool config_fail_unknown(ConfigReading& r, const std::string& file, int line, const std::string& name,
                         const std::string& kw) {
  return config_fail(r, file, line, "unknown variable " + name + " in " + kw);
}
