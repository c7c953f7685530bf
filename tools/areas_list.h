// The AREAS.BBS that KESTRAN's -A reads, written from the areas of a tosser
// configuration: one line "$PATH TAG" per Squish area and "!PATH TAG" per
// JAM area to link, as choose_config_area decides.
#ifndef KESTRAN_TOOLS_AREAS_LIST_H
#define KESTRAN_TOOLS_AREAS_LIST_H

#include <cstdio>

#include "areas/fidoconfig.h"
#include "areas/fidoconfig_areas.h"

// The mark that begins the path word of an AREAS.BBS line for an area of format `f`: '!' for kJam, '$' otherwise.
char area_list_mark(AreaFormat f);
// Writes "$PATH TAG\n" (or "!PATH TAG\n" for JAM) to `out` for every area to link, in order; writes to `err` the configuration's notes ("sqtool: FILE:LINE: TEXT"), every area left out with a reported reason ("sqtool: FILE:LINE: EchoArea TAG: left out: REASON"), and under `explain` one line per area ("FILE:LINE: EchoArea TAG: selected", or "not selected (REASON)"). Returns true, or false when writing `out` failed.
bool write_areas_list(const FidoConfig& config, bool explain, std::FILE* out, std::FILE* err);

#endif
