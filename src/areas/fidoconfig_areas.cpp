#include "areas/fidoconfig_areas.h"

#include <cctype>

namespace {

// True when `s` holds a character that would end a word of an AREAS.BBS
// line as KESTRAN reads it (white space as the C library's formatted input
// sees it), or a NUL, which would end the line's string early.
bool breaks_word(const std::string& s) {
  for (char c : s) {
    if (c == '\0' || std::isspace(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// Why the area line of keyword `keyword` is never linked, whatever it declares: its area holds netmail or
// rejected mail, not threads; "" for an echo or local area.
std::string keyword_reason(const std::string& keyword) {
  if (keyword == "NetmailArea") return "netmail";
  if (keyword == "BadArea") return "bad mail";
  if (keyword == "DupeArea") return "dupes";
  return "";
}

// Why `a` is not to be linked for what it declares, or "".
std::string type_reason(const ConfigArea& a) {
  if (a.tag.empty() || a.path.empty()) return "no path";
  if (a.pass) return "passthrough";
  if (a.type == "Msg") return a.type;
  if (a.type != "Squish" && a.type != "Jam") return "-b " + a.type;
  if (a.nolink) return "-nolink";
  return "";
}

// Why `a`'s path or tag would not come through an AREAS.BBS line unchanged, or "".
std::string line_problem(const ConfigArea& a) {
  if (breaks_word(a.path)) return "white space in the path";
  if (a.path.size() > kConfigAreaPathMax) {
    return "path longer than " + std::to_string(kConfigAreaPathMax) + " characters";
  }
  if (breaks_word(a.tag)) return "white space in the tag";
  if (a.tag.size() > kConfigAreaTagMax) return "tag longer than " + std::to_string(kConfigAreaTagMax) + " characters";
  return "";
}

}  // namespace

// The areas of netmail and rejected mail are left out first, quietly: a
// value that is not known in such a line cannot make it an echo area. A
// line with a value that is not known may name another area, whatever it
// seems to say, so that comes next and is always told. A path or tag that
// would be cut names another area too: told, and left out rather than cut.
AreaChoice choose_config_area(const ConfigArea& a) {
  AreaChoice c;
  c.reason = keyword_reason(a.keyword);
  if (!c.reason.empty()) return c;
  if (!a.unknown.empty()) {
    c.reason = a.unknown;
    c.reported = true;
    return c;
  }
  c.reason = type_reason(a);
  if (!c.reason.empty()) return c;
  c.reason = line_problem(a);
  if (!c.reason.empty()) {
    c.reported = true;
    return c;
  }
  c.format = a.type == "Jam" ? AreaFormat::kJam : AreaFormat::kSquish;
  return c;
}

std::vector<ConfigItem> config_items(const FidoConfig& config) {
  std::vector<ConfigItem> items;
  items.reserve(config.areas.size() + config.notes.size());
  std::size_t next_note = 0;
  for (std::size_t i = 0; i <= config.areas.size(); ++i) {
    for (; next_note < config.notes.size() && config.notes[next_note].areas_before <= i; ++next_note) {
      items.push_back(ConfigItem{&config.notes[next_note], nullptr});
    }
    if (i < config.areas.size()) items.push_back(ConfigItem{nullptr, &config.areas[i]});
  }
  return items;
}

std::string config_area_name(const ConfigArea& a) { return a.tag.empty() ? a.keyword : a.keyword + " " + a.tag; }
