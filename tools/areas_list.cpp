#include "areas_list.h"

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

// "EchoArea TAG" (or only the keyword when the line has no tag), for messages.
std::string area_name(const ConfigArea& a) { return a.tag.empty() ? a.keyword : a.keyword + " " + a.tag; }

// Prints the notes from `*next` on that were made before area number
// `areas_before` was read, and moves `*next` past them.
void print_notes(const FidoConfig& config, std::size_t areas_before, std::size_t* next, std::FILE* err) {
  for (; *next < config.notes.size() && config.notes[*next].areas_before <= areas_before; ++*next) {
    const ConfigNote& n = config.notes[*next];
    std::fprintf(err, "sqtool: %s:%d: %s\n", n.file.c_str(), n.line, n.text.c_str());
  }
}

}  // namespace

std::string area_type_reason(const ConfigArea& a) {
  if (a.tag.empty() || a.path.empty()) return "no path";
  if (a.pass) return "passthrough";
  if (a.type == "Msg") return a.type;
  if (a.type != "Squish" && a.type != "Jam") return "-b " + a.type;
  if (a.nolink) return "-nolink";
  return "";
}

char area_list_mark(const ConfigArea& a) { return a.type == "Jam" ? kAreasBbsJamMark : kAreasBbsSquishMark; }

std::string area_line_problem(const ConfigArea& a) {
  if (breaks_word(a.path)) return "white space in the path";
  if (a.path.size() > kAreasListPathMax) return "path longer than " + std::to_string(kAreasListPathMax) + " characters";
  if (breaks_word(a.tag)) return "white space in the tag";
  if (a.tag.size() > kAreasListTagMax) return "tag longer than " + std::to_string(kAreasListTagMax) + " characters";
  return "";
}

// Notes go out in file order among the explain lines: each before the first
// area read after it. An area of the wrong kind is only explained; an area
// line with a value that is not known, and a Squish or JAM area whose line
// would not survive, are always reported, and left out rather than written
// cut or split.
bool write_areas_list(const FidoConfig& config, bool explain, std::FILE* out, std::FILE* err) {
  std::size_t next_note = 0;
  for (std::size_t i = 0; i < config.areas.size(); ++i) {
    print_notes(config, i, &next_note, err);
    const ConfigArea& a = config.areas[i];
    // A line with a value that is not known may name another area, whatever it seems to say.
    std::string reason = a.unknown;
    if (reason.empty()) reason = area_type_reason(a);
    if (!a.unknown.empty() || reason.empty()) {
      if (reason.empty()) reason = area_line_problem(a);
      if (!reason.empty()) {
        std::fprintf(err, "sqtool: %s:%d: %s: left out: %s\n", a.file.c_str(), a.line, area_name(a).c_str(),
                     reason.c_str());
      }
    }
    if (explain) {
      std::fprintf(err, "%s:%d: %s: %s%s%s\n", a.file.c_str(), a.line, area_name(a).c_str(),
                   reason.empty() ? "selected" : "not selected (", reason.c_str(), reason.empty() ? "" : ")");
    }
    if (reason.empty()) std::fprintf(out, "%c%s %s\n", area_list_mark(a), a.path.c_str(), a.tag.c_str());
  }
  print_notes(config, config.areas.size(), &next_note, err);
  return std::fflush(out) == 0 && !std::ferror(out);
}
