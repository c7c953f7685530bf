/*
 * Narrows the result of area_type_of to one readable format: ambiguity gives 0, anything else but
 * JAM counts as Squish.
 */
#include "jam_area_type.h"

#include "msgbase/msgbase.h"

uint16_t listing_area_type(const std::string& path, std::string* err) {
  const int32_t type = area_type_of(path.c_str());
  if (type == kAreaTypeBoth) {
    *err = "cannot open area " + path + ": it is both a Squish area (.sqd) and a JAM area (.jhr)";
    return 0;
  }
  return type == kJamAreaType ? kJamAreaType : kSquishAreaType;
}
