// The text of the thread views of Squish and JAM areas: message lines with
// their columns and marks, the output buffer and the legend of the marks.
#ifndef KESTRAN_TOOLS_AREA_TREE_TEXT_H
#define KESTRAN_TOOLS_AREA_TREE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Columns where the subject and the date start when the text before them leaves room.
constexpr std::size_t kTreeSubjectColumn = 28;
constexpr std::size_t kTreeDateColumn = 68;
// Output is handed to the stream in pieces of about this size.
constexpr std::size_t kTreeOutputChunk = 1 << 20;

// How a kind of mark looks and what it means, for the legend.
struct TreeMarkLegend {
  const char* shape;
  const char* meaning;
};

// Sets `line` to the indentation of `depth` (two spaces a level up to level 20, then "(depth D) ") and the
// message number `n`. Never fails.
void tree_line_start(std::string& line, std::size_t depth, uint32_t n);
// Appends `n` bytes at `p` to `line` in the notation of text_escape.h. Never fails.
void tree_append_shown(std::string& line, const char* p, std::size_t n);
// Appends spaces to `line` up to column `col`, at least two. Never fails.
void tree_pad_to(std::string& line, std::size_t col);
// Appends "  [text]" for the first mark of a line (`*first`), " [text]" for the others. Never fails.
void tree_add_mark(std::string& line, bool* first, const std::string& text);
// "#N" for message number n. Never fails.
std::string tree_num(uint32_t n);
// "N word" or "N words". Never fails.
std::string tree_counted(uint64_t n, const char* word);
// Writes `buf` to `out` and empties it. Returns false when the stream reports an error.
bool tree_flush(std::string& buf, std::FILE* out);
// Appends the legend: "marks:" (after a blank line when `any_lines`), then per kind with a count its count
// (8 columns), its shape (padded to `shape_width`) and meaning, or " none". Never fails.
void tree_append_legend(std::string& buf, bool any_lines, const uint64_t* counts, const TreeMarkLegend* legend,
                        int kinds, int shape_width);

#endif
