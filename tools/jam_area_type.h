// Which format the listing commands read at a path, by msgbase.h's
// area_type_of: a path with both a Squish and a JAM area is refused.
#ifndef KESTRAN_TOOLS_JAM_AREA_TYPE_H
#define KESTRAN_TOOLS_JAM_AREA_TYPE_H

#include <cstdint>
#include <string>

// kJamAreaType when `path` names a JAM area, kSquishAreaType otherwise (also when it names none, so that
// opening it reports the missing area as before), or 0 with `err` set to "cannot open area PATH: ..." when
// both PATH.sqd and PATH.jhr exist.
uint16_t listing_area_type(const std::string& path, std::string* err);

#endif
