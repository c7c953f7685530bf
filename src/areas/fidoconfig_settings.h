// The settings of a tosser configuration for the link step: ImportLog, the
// file into which the tosser writes the tags of the areas it tossed into,
// and LinkWithImportLog, whether linking goes by it.
#ifndef KESTRAN_AREAS_FIDOCONFIG_SETTINGS_H
#define KESTRAN_AREAS_FIDOCONFIG_SETTINGS_H

#include <string>

#include "areas/fidoconfig_reading.h"

// Returns the setting of `*r.out` that the keyword `kw` (folded) gives, or null for another keyword.
ConfigSetting* config_setting_of(ConfigReading& r, const std::string& kw);
// Takes the setting line at `line` of `file` into `*s`, the last line wins: its value is `rest` (substituted)
// without blanks at either end and one pair of double quotes, not known when `unknown` names a variable.
void config_take_setting(ConfigSetting* s, const std::string& file, int line, const std::string& rest,
                         const std::string& unknown);
// Takes the setting line at `line` of `file`, skipped for its back-quoted command, into `*s`: its value is not
// known.
void config_forget_setting(ConfigSetting* s, const std::string& file, int line);

#endif
