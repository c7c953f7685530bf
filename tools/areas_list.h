// The AREAS.BBS that KESTRAN's -A reads, written from the areas of a tosser
// configuration: one line "$PATH TAG" per Squish area and "!PATH TAG" per
// JAM area to link.
#ifndef KESTRAN_TOOLS_AREAS_LIST_H
#define KESTRAN_TOOLS_AREAS_LIST_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "areas/areas_bbs.h"
#include "areas/fidoconfig.h"

// Longest path an AREAS.BBS line carries whole: KESTRAN's reader takes the path word, its '$' or '!' included,
// in kAreasBbsPathWordWidth characters.
constexpr std::size_t kAreasListPathMax = kAreasBbsPathWordWidth - 1;
// Longest echo tag KESTRAN reads from an AREAS.BBS line.
constexpr std::size_t kAreasListTagMax = kAreasBbsTagWidth;

// Why `a` is not linked ("no path", "passthrough", "Msg", "-b TYPE", "-nolink"), or "" when it is a Squish or JAM
// area to link.
std::string area_type_reason(const ConfigArea& a);
// The mark that begins the path word of `a`'s AREAS.BBS line: '!' for a JAM area, '$' otherwise.
char area_list_mark(const ConfigArea& a);
// Why `a`'s path or tag would not come through an AREAS.BBS line unchanged, or "" when they would.
std::string area_line_problem(const ConfigArea& a);
// Writes "$PATH TAG\n" (or "!PATH TAG\n" for JAM) to `out` for every area to link, in order; writes to `err` the configuration's notes, every area left out for a value that is not known or for its path or tag, and under `explain` one line per area. Returns true, or false when writing `out` failed.
bool write_areas_list(const FidoConfig& config, bool explain, std::FILE* out, std::FILE* err);

#endif
