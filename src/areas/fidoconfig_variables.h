// The variables of a tosser configuration: the predefined ones, set lines,
// the environment, and the substitution of [NAME] in a line.
#ifndef KESTRAN_AREAS_FIDOCONFIG_VARIABLES_H
#define KESTRAN_AREAS_FIDOCONFIG_VARIABLES_H

#include <string>

#include "areas/fidoconfig_reading.h"

// One line after substitution.
struct ConfigSubstituted {
  std::string text;     // the line with every [NAME] replaced by its value
  std::string unknown;  // the first NAME whose value is not known, or ""
};

// Sets the variables that every reading starts with: OS is UNIX, and module (the program that reads) is empty.
void config_predefine_variables(ConfigReading& r);
// Replaces every `[NAME]` of `line` by its value, once (values are not scanned again), into `*out`: a set
// variable (name folded), else the environment variable of exactly that name, else empty, which is not known
// (nor is a name whose last set line was skipped or had an unknown value). Returns true, or false as soon as the
// text grows past kConfigLineMax characters (which also bounds a value that set lines double from line to line).
bool config_substitute(const ConfigReading& r, const std::string& line, ConfigSubstituted* out);
// True when `name` is a set variable or an environment variable.
bool config_defined(const ConfigReading& r, const std::string& name);
// True when `name` was last named by a set line that was skipped or whose value was not known.
bool config_unknown_set(const ConfigReading& r, const std::string& name);
// Returns the variable name of a set line, from the text `rest` after its keyword.
std::string config_set_name(const std::string& rest);
// Takes the set line whose text after the keyword is `rest` (substituted): its variable gets the value after the
// '=', or, when `unknown` names a variable whose value is not known, becomes one whose value is not known.
void config_take_set(ConfigReading& r, const std::string& rest, const std::string& unknown);
// Marks the variable `name` (when not empty) as one whose value is not known from here on.
void config_forget_variable(ConfigReading& r, const std::string& name);

#endif
