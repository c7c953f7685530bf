/*
 * Scans lines byte by byte and returns new strings; word splitting and comment stripping each
 * toggle a quote flag, with no escape for a quote character.
 */
#include "areas/fidoconfig_text.h"

#include <cstddef>

bool config_is_blank(char c) { return c == ' ' || c == '\t'; }

std::string config_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

bool config_iequal(const std::string& a, const std::string& b) {
  return a.size() == b.size() && config_lower(a) == config_lower(b);
}

std::string config_trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && config_is_blank(s[b])) ++b;
  while (e > b && config_is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string config_unquote(const std::string& s) {
  // The size test leaves a lone quote as it is, since that one character is both front and back.
  if (s.size() >= 2 && s.front() == kConfigQuote && s.back() == kConfigQuote) return s.substr(1, s.size() - 2);
  return s;
}

std::vector<std::string> config_split_words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0, n = line.size();
  while (i < n) {
    while (i < n && config_is_blank(line[i])) ++i;
    // Without this, trailing blanks would add an empty word.
    if (i == n) break;
    std::string w;
    bool quoted = false;
    // Quotes may open in mid-word: a"b c"d gives the one word ab cd, and "" alone gives an empty
    // word.
    for (; i < n && (quoted || !config_is_blank(line[i])); ++i) {
      if (line[i] == kConfigQuote) {
        quoted = !quoted;
      } else {
        w += line[i];
      }
    }
    words.push_back(w);
  }
  return words;
}

std::string config_first_word(const std::string& line, std::string* rest) {
  std::size_t b = 0;
  while (b < line.size() && config_is_blank(line[b])) ++b;
  std::size_t e = b;
  while (e < line.size() && !config_is_blank(line[e])) ++e;
  *rest = line.substr(e);
  return line.substr(b, e - b);
}

std::string config_strip_comment(const std::string& line, char comment) {
  if (!line.empty() && line[0] == comment) return "";
  bool quoted = false;
  // Reading line[i - 1] stays in range because a comment character at index 0 has already
  // returned. In a#b # c only the second # cuts.
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == kConfigQuote) {
      quoted = !quoted;
    } else if (!quoted && line[i] == comment && config_is_blank(line[i - 1]) &&
               (i + 1 == line.size() || config_is_blank(line[i + 1]))) {
      return line.substr(0, i);
    }
  }
  return line;
}
