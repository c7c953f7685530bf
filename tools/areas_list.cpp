#include "areas_list.h"

char area_list_mark(AreaFormat f) { return f == AreaFormat::kJam ? kAreasBbsJamMark : kAreasBbsSquishMark; }

// Notes go out in file order among the explain lines. An area of the wrong
// kind is only explained; one whose reason is reported is told either way.
bool write_areas_list(const FidoConfig& config, bool explain, std::FILE* out, std::FILE* err) {
  for (const ConfigItem& item : config_items(config)) {
    if (item.note) {
      std::fprintf(err, "sqtool: %s:%d: %s\n", item.note->file.c_str(), item.note->line, item.note->text.c_str());
      continue;
    }
    const ConfigArea& a = *item.area;
    const AreaChoice c = choose_config_area(a);
    const std::string name = config_area_name(a);
    if (c.reported) {
      std::fprintf(err, "sqtool: %s:%d: %s: left out: %s\n", a.file.c_str(), a.line, name.c_str(), c.reason.c_str());
    }
    if (explain) {
      std::fprintf(err, "%s:%d: %s: %s%s%s\n", a.file.c_str(), a.line, name.c_str(),
                   c.reason.empty() ? "selected" : "not selected (", c.reason.c_str(), c.reason.empty() ? "" : ")");
    }
    if (c.format != AreaFormat::kNone) {
      std::fprintf(out, "%c%s %s\n", area_list_mark(c.format), a.path.c_str(), a.tag.c_str());
    }
  }
  return std::fflush(out) == 0 && !std::ferror(out);
}
