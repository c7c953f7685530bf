// The line syntax that the Squish and the JAM area descriptions share:
// lines trimmed of spaces and tabs (and a CR), blank lines and '#'
// comments skipped, the word "message", and "field: value" lines whose
// field names are not case-sensitive; numbers decimal or 0x hex.
#ifndef KESTRAN_TOOLS_AREA_TEXT_LINES_H
#define KESTRAN_TOOLS_AREA_TEXT_LINES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One line that holds something: its number (from 1) and its text without the blanks around it.
struct DescriptionLine {
  std::size_t number;
  std::string text;
};

// The lines of `text` that are neither blank nor comments. Never fails.
std::vector<DescriptionLine> description_lines(const std::string& text);
// True for a space or a tab.
bool description_blank(char c);
// `s` without leading and trailing spaces and tabs (and a trailing CR). Never fails.
std::string description_trim(const std::string& s);
// `s` with A-Z folded to lower case. Never fails.
std::string description_lower(std::string s);
// True when the line is the word "message" in any case.
bool is_message_line(const std::string& line);
// Splits "field: value" into the lower-case field name and the trimmed value. Returns true, or false when
// the line has no colon.
bool split_description_field(const std::string& line, std::string* key, std::string* value);
// Parses a whole unsigned 32-bit number (decimal or 0x hex). Returns true and sets `*v`, or false.
bool parse_description_u32(const std::string& s, uint32_t* v);
// The numbers of a date "YYYY-MM-DD HH:MM:SS".
struct DescriptionDate {
  unsigned year, month, day, hour, minute, second;
};
// Splits `s` into the numbers of a date when it has the form "YYYY-MM-DD HH:MM:SS" (digits where the form
// has letters). Returns true and sets `*d`, or false for another form; no range is checked.
bool split_description_date(const std::string& s, DescriptionDate* d);
// Sets `*err` to "line N: what". Returns false.
bool description_error(std::string* err, std::size_t line, const std::string& what);

#endif
