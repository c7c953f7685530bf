/*
 * Builds the lines of a thread view in strings that the caller owns. Starting a line replaces what
 * the string held, while columns, escaped text and marks are appended, so the start must come
 * first. Flushing hands a buffer to the stream and leaves it empty for reuse.
 */
#include "area_tree_text.h"

#include <algorithm>
#include <cinttypes>

#include "text_escape.h"

namespace {

// Deepest level that is still indented further; deeper lines show their depth instead.
constexpr std::size_t kIndentLevels = 20;
// Spaces of indentation per level.
constexpr std::size_t kIndentStep = 2;

}  // namespace

void tree_line_start(std::string& line, std::size_t depth, uint32_t n) {
  // Depth 20 and depth 21 both get 40 spaces; only the latter adds "(depth 21) " before the
  // number.
  line.assign(std::min(depth, kIndentLevels) * kIndentStep, ' ');
  if (depth > kIndentLevels) line += "(depth " + std::to_string(depth) + ") ";
  line += std::to_string(n);
}

void tree_append_shown(std::string& line, const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c >= 0x7F || c == '\\' || c == '^') {
      // Nothing has been appended yet, so the whole text is escaped here, not just the rest from
      // `i`.
      line += escape_text(p, n);  // rare: let the notation's owner do it
      return;
    }
  }
  line.append(p, n);
}

void tree_pad_to(std::string& line, std::size_t col) {
  // Adding before comparing keeps the unsigned subtraction from wrapping: for column 28, size 40
  // gets 2 spaces and size 20 gets 8.
  line.append(line.size() + 2 > col ? 2 : col - line.size(), ' ');
}

void tree_add_mark(std::string& line, bool* first, const std::string& text) {
  line += *first ? "  [" : " [";
  line += text;
  line += ']';
  *first = false;
}

std::string tree_num(uint32_t n) { return "#" + std::to_string(n); }

std::string tree_counted(uint64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

bool tree_flush(std::string& buf, std::FILE* out) {
  bool ok = buf.empty() || std::fwrite(buf.data(), 1, buf.size(), out) == buf.size();
  // Emptied after a failed write too, so the result is the only sign of it.
  buf.clear();
  return ok;
}

void tree_append_legend(std::string& buf, bool any_lines, const uint64_t* counts, const TreeMarkLegend* legend,
                        int kinds, int shape_width) {
  bool any = false;
  for (int k = 0; k < kinds; k++) any = any || counts[k];
  buf += any_lines ? "\nmarks:" : "marks:";
  buf += any ? "\n" : " none\n";
  for (int k = 0; k < kinds; k++) {
    if (!counts[k]) continue;
    char row[512];
    std::snprintf(row, sizeof row, "%8" PRIu64 "  %-*s  %s\n", counts[k], shape_width, legend[k].shape,
                  legend[k].meaning);
    buf += row;
  }
}
