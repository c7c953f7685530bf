// Which areas of a tosser configuration are linked, and why the others are
// not: the one choice that `sqtool areas` writes out as an AREAS.BBS and
// `kestran --fidoconfig` links.
#ifndef KESTRAN_AREAS_FIDOCONFIG_AREAS_H
#define KESTRAN_AREAS_FIDOCONFIG_AREAS_H

#include <cstddef>
#include <string>
#include <vector>

#include "areas/areas_bbs.h"
#include "areas/fidoconfig.h"

// Longest path that an AREAS.BBS line carries whole: the path word, its '$' or '!' included, is read in
// kAreasBbsPathWordWidth characters. A longer path is left out, never cut.
constexpr std::size_t kConfigAreaPathMax = kAreasBbsPathWordWidth - 1;
// Longest echo tag that an AREAS.BBS line carries whole.
constexpr std::size_t kConfigAreaTagMax = kAreasBbsTagWidth;

// The message base format of an area that is linked.
enum class AreaFormat { kNone, kSquish, kJam };

// What becomes of one area line.
struct AreaChoice {
  AreaFormat format = AreaFormat::kNone;  // kSquish or kJam when the area is linked, else kNone
  std::string reason;     // why it is not linked, "" when it is
  bool reported = false;  // the reason is told even unasked: the line has a value that is not known, or its path
                          // or tag would not come through an AREAS.BBS line unchanged
};

// One thing of a configuration, in file order: a line that the reader skipped and noted, or an area line.
struct ConfigItem {
  const ConfigNote* note = nullptr;  // the note, or null for an area
  const ConfigArea* area = nullptr;  // the area, or null for a note
};

// Decides about `a`. Linked (format kSquish or kJam, reason ""): an EchoArea or LocalArea with a tag and a
// path, every value known, of type Squish or Jam, neither passthrough nor -nolink, whose path and tag an
// AREAS.BBS line carries whole. Otherwise the reason, the first that applies: "netmail", "bad mail" or "dupes"
// for a NetmailArea, BadArea or DupeArea line, whose mail has no threads to link; `a.unknown` (reported);
// "no path"; "passthrough"; "Msg";
// "-b TYPE" for another type; "-nolink"; then, reported, "white space in the path" (a NUL too), "path longer
// than 255 characters", "white space in the tag", "tag longer than 128 characters".
AreaChoice choose_config_area(const ConfigArea& a);
// The notes and areas of `config` in file order: each note before the first area read after it. The items
// point into `config`.
std::vector<ConfigItem> config_items(const FidoConfig& config);
// "EchoArea TAG", or only the keyword when the line has no tag: how messages name an area line.
std::string config_area_name(const ConfigArea& a);

#endif
