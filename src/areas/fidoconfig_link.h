// The areas of a tosser configuration handed to the area pass, one at a
// time in file order, with a warning for every line that cannot be linked
// as it stands.
#ifndef KESTRAN_AREAS_FIDOCONFIG_LINK_H
#define KESTRAN_AREAS_FIDOCONFIG_LINK_H

#include "areas/fidoconfig.h"

// Walks config_items(config). A note is printed as "\nWARNING: FILE:LINE: TEXT.\n" and an area left out with a
// reported reason as "\nWARNING: FILE:LINE: EchoArea TAG: left out: REASON.\n", both on standard error; an area
// that choose_config_area links (Squish or JAM) is handed to offer_area with its tag and path, so that show_tags
// echoes its tag and `tags` (or null) filters it; other areas pass silently. Returns 0 as soon as link_area
// answers 0 (nothing later is offered or printed), 1 after the last item.
int link_config_areas(const FidoConfig& config, const char* tags);

#endif
