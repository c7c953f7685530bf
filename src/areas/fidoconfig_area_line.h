// The area lines of a tosser configuration: EchoArea and LocalArea, with
// the options of the EchoAreaDefaults in force, and the lines of the areas
// that hold netmail and rejected mail, which are recorded to be told apart.
#ifndef KESTRAN_AREAS_FIDOCONFIG_AREA_LINE_H
#define KESTRAN_AREAS_FIDOCONFIG_AREA_LINE_H

#include <string>

#include "areas/fidoconfig_reading.h"

// Returns the keyword of an area line as it is recorded ("EchoArea", "LocalArea", "NetmailArea", "BadArea" or
// "DupeArea") for the folded keyword `kw` of a line, or null when `kw` is none of them.
const char* config_area_keyword(const std::string& kw);
// Takes an EchoAreaDefaults line whose text after the keyword is `rest` (substituted; `unknown` names its first
// variable whose value is not known, or is empty): its options apply to the area lines that follow, in place of
// the earlier defaults; an empty line or OFF switches them off, and a first word passthrough makes the areas
// passthrough.
void config_take_defaults(ConfigReading& r, const std::string& rest, const std::string& unknown);
// Records the area line `keyword` (as config_area_keyword gives it) at `line` of `file` from the text `rest` after its
// keyword (substituted; `unknown` as above): tag, path, and the type, passthrough and -nolink from the options of
// the defaults and then the line's own, so that the line's win.
void config_take_area(ConfigReading& r, const std::string& file, int line, const std::string& keyword,
                      const std::string& rest, const std::string& unknown);

#endif
