#include "areas/fidoconfig_link.h"

#include <cstdio>

#include "areas/config_reader.h"
#include "areas/fidoconfig_areas.h"

// What sqtool reports as "sqtool: ..." kestran prints as a warning: the area
// is not linked, but the run goes on.
int link_config_areas(const FidoConfig& config, const char* tags) {
  for (const ConfigItem& item : config_items(config)) {
    if (item.note) {
      std::fprintf(stderr, "\nWARNING: %s:%d: %s.\n", item.note->file.c_str(), item.note->line,
                   item.note->text.c_str());
      continue;
    }
    const ConfigArea& a = *item.area;
    const AreaChoice c = choose_config_area(a);
    if (c.reported) {
      std::fprintf(stderr, "\nWARNING: %s:%d: %s: left out: %s.\n", a.file.c_str(), a.line,
                   config_area_name(a).c_str(), c.reason.c_str());
    }
    if (c.format != AreaFormat::kNone && !offer_area(a.tag.c_str(), a.path.c_str(), tags)) return 0;
  }
  return 1;
}
