/*
 * Turns description text into trimmed, numbered lines and takes single lines apart into fields,
 * numbers and dates. Line splitting and field splitting share one trimmer, so values come out
 * without outer blanks. The parsers keep no state and leave their outputs untouched when they
 * return false.
 */
#include "area_text_lines.h"

std::vector<DescriptionLine> description_lines(const std::string& text) {
  std::vector<DescriptionLine> lines;
  std::size_t pos = 0, line = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::string l = description_trim(text.substr(pos, end - pos));
    // Without a final newline this lands past the end and stops the loop; a final newline adds no
    // extra line.
    pos = end + 1;
    // Counted before the skip below, so numbers match the original text.
    line++;
    if (l.empty() || l[0] == '#') continue;
    lines.push_back(DescriptionLine{line, std::move(l)});
  }
  return lines;
}

bool description_blank(char c) { return c == ' ' || c == '\t'; }

std::string description_trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (e > b && (description_blank(s[e - 1]) || s[e - 1] == '\r')) e--;
  while (b < e && description_blank(s[b])) b++;
  return s.substr(b, e - b);
}

std::string description_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool is_message_line(const std::string& line) { return description_lower(line) == "message"; }

bool split_description_field(const std::string& line, std::string* key, std::string* value) {
  // Only the first colon splits: "date: 2024-03-09 10:20:30" keeps the colons of its time.
  std::size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  *key = description_lower(description_trim(line.substr(0, colon)));
  *value = description_trim(line.substr(colon + 1));
  return true;
}

bool parse_description_u32(const std::string& s, uint32_t* v) {
  // A bare "0x" is not hex, so it fails at the 'x' as a decimal.
  bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  std::size_t i = hex ? 2 : 0;
  if (i >= s.size()) return false;
  uint64_t n = 0;
  for (; i < s.size(); i++) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    n = n * (hex ? 16 : 10) + uint64_t(d);
    // Checked after each digit, so n cannot overflow 64 bits; "4294967296" fails at its last
    // digit.
    if (n > 0xFFFFFFFFull) return false;
  }
  *v = uint32_t(n);
  return true;
}

bool split_description_date(const std::string& s, DescriptionDate* d) {
  static const char kPattern[] = "dddd-dd-dd dd:dd:dd";
  // The array size includes the NUL, hence 19 characters.
  if (s.size() != sizeof kPattern - 1) return false;
  for (std::size_t i = 0; i < s.size(); i++) {
    bool digit = s[i] >= '0' && s[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : s[i] != kPattern[i]) return false;
  }
  // Needs the digit check above; num(5, 2) of "2024-03-09 10:20:30" gives 3.
  auto num = [&](std::size_t at, std::size_t len) {
    unsigned n = 0;
    for (std::size_t i = at; i < at + len; i++) n = n * 10 + unsigned(s[i] - '0');
    return n;
  };
  *d = DescriptionDate{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
  return true;
}

bool description_error(std::string* err, std::size_t line, const std::string& what) {
  *err = "line " + std::to_string(line) + ": " + what;
  return false;
}
