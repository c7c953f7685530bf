// The words of a tosser configuration line: blanks, double quotes, the
// comment character and ASCII letter case, as every kind of line reads them.
#ifndef KESTRAN_AREAS_FIDOCONFIG_TEXT_H
#define KESTRAN_AREAS_FIDOCONFIG_TEXT_H

#include <string>
#include <vector>

// The double quote, which holds blanks in a word.
constexpr char kConfigQuote = '"';

// True for a space or a tab: what separates words on a line.
bool config_is_blank(char c);
// Returns `s` with the ASCII capitals A..Z as small letters; no other byte changes.
std::string config_lower(std::string s);
// True when `a` and `b` are equal with ASCII letters folded.
bool config_iequal(const std::string& a, const std::string& b);
// Returns `s` without blanks at either end.
std::string config_trim(const std::string& s);
// Returns `s` without one pair of double quotes around it, or `s` as it is when it has none.
std::string config_unquote(const std::string& s);
// Returns the words of `line`: runs of non-blanks, where a double quote starts or ends a stretch in which blanks
// belong to the word; the quotes themselves are dropped, and an unclosed quote runs to the end of the line.
std::vector<std::string> config_split_words(const std::string& line);
// Returns the first word of `line` (no quotes handled, empty when there is none) and sets `*rest` to the text
// after it.
std::string config_first_word(const std::string& line, std::string* rest);
// Returns `line` (leading blanks already gone) without its comment: the comment character as the line's first
// character, or standing alone between blanks (or a blank and the line's end) outside double quotes, starts it.
std::string config_strip_comment(const std::string& line, char comment);

#endif
