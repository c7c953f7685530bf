// Reads an area description line by line. A line is blank, a comment
// ('#' first), the word "message" (which starts a new message) or
// "field: value" for the current message. String values use the escapes
// of text_escape.h; numbers are decimal or 0x-prefixed hex.
#include "area_text.h"

#include <cstdint>
#include <cstdlib>

#include "dos_date.h"
#include "text_escape.h"

namespace {

// Bits of the fields already given for the current message, to refuse repeats.
enum FieldBit : unsigned {
  kSeenFrom = 1u << 0,
  kSeenTo = 1u << 1,
  kSeenSubject = 1u << 2,
  kSeenReplyto = 1u << 3,
  kSeenReplies = 1u << 4,
  kSeenUid = 1u << 5,
  kSeenOwnUid = 1u << 6,
  kSeenAttr = 1u << 7,
  kSeenDate = 1u << 8,
};

// What the parser knows of the message being read.
struct Current {
  AreaMessage* msg = nullptr;
  unsigned seen = 0;
  bool has_text = false;  // a text line was given, so the next one is preceded by CR
};

// True for a space or a tab.
bool blank(char c) { return c == ' ' || c == '\t'; }

// `s` without leading and trailing spaces and tabs (and a trailing CR).
std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (e > b && (blank(s[e - 1]) || s[e - 1] == '\r')) e--;
  while (b < e && blank(s[b])) b++;
  return s.substr(b, e - b);
}

// `s` with A-Z folded to lower case.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Parses a whole unsigned 32-bit number (decimal or 0x hex). Returns true and sets `*v`, or false.
bool parse_u32(const std::string& s, uint32_t* v) {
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
    if (n > 0xFFFFFFFFull) return false;
  }
  *v = uint32_t(n);
  return true;
}

// Parses "YYYY-MM-DD HH:MM:SS" (1980..2107, even seconds) into a DOS date
// (low 16 bits) and time (high 16 bits). Returns true and sets `*v`, or false.
bool parse_date(const std::string& s, uint32_t* v) {
  static const char kPattern[] = "dddd-dd-dd dd:dd:dd";
  if (s.size() != sizeof kPattern - 1) return false;
  for (std::size_t i = 0; i < s.size(); i++) {
    bool digit = s[i] >= '0' && s[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : s[i] != kPattern[i]) return false;
  }
  auto num = [&](std::size_t at, std::size_t len) {
    unsigned n = 0;
    for (std::size_t i = at; i < at + len; i++) n = n * 10 + unsigned(s[i] - '0');
    return n;
  };
  DosDateTime t{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
  if (!dos_date_valid(t)) return false;
  *v = dos_date_pack(t);
  return true;
}

// Sets `*err` to "line N: what" and returns false.
bool line_error(std::string* err, std::size_t line, const std::string& what) {
  *err = "line " + std::to_string(line) + ": " + what;
  return false;
}

// Applies "key: value" of line `line` to the current message. Returns true, or false with `err` set.
bool apply_field(Current& cur, const std::string& key, const std::string& value, std::size_t line,
                 std::string* err) {
  struct Known {
    const char* name;
    unsigned bit;  // 0 = may be repeated
  };
  static const Known kFields[] = {{"from", kSeenFrom},       {"to", kSeenTo},         {"subject", kSeenSubject},
                                  {"control", 0},            {"text", 0},             {"replyto", kSeenReplyto},
                                  {"replies", kSeenReplies}, {"uid", kSeenUid},       {"own-uid", kSeenOwnUid},
                                  {"attr", kSeenAttr},       {"date", kSeenDate}};
  const Known* field = nullptr;
  for (const Known& k : kFields)
    if (key == k.name) field = &k;
  if (!field) return line_error(err, line, "unknown field '" + key + "'");
  if (!cur.msg) return line_error(err, line, "'" + key + "' before the first 'message' line");
  if (field->bit & cur.seen) return line_error(err, line, "'" + key + "' given twice in one message");
  cur.seen |= field->bit;
  AreaMessage& m = *cur.msg;

  if (key == "from" || key == "to" || key == "subject" || key == "control" || key == "text") {
    std::string bytes, what;
    if (!unescape_text(value, &bytes, &what)) return line_error(err, line, what);
    if (key == "from") m.from = bytes;
    else if (key == "to") m.to = bytes;
    else if (key == "subject") m.subject = bytes;
    else if (key == "control") m.control += bytes;
    else {
      if (cur.has_text) m.text += '\r';
      m.text += bytes;
      cur.has_text = true;
    }
    return true;
  }
  if (key == "own-uid") {
    std::string v = lower(value);
    if (v != "yes" && v != "no") return line_error(err, line, "own-uid must be 'yes' or 'no'");
    m.own_uid = v == "yes";
    return true;
  }
  if (key == "date") {
    if (!parse_date(value, &m.date))
      return line_error(err, line, "bad date '" + value + "' (YYYY-MM-DD HH:MM:SS, years 1980-2107, even seconds)");
    return true;
  }
  if (key == "replies") {
    std::size_t i = 0, slot = 0;
    while (i < value.size()) {
      while (i < value.size() && blank(value[i])) i++;
      if (i >= value.size()) break;
      std::size_t e = i;
      while (e < value.size() && !blank(value[e])) e++;
      std::string word = value.substr(i, e - i);
      if (slot >= m.replies.size()) return line_error(err, line, "more than 10 reply links");
      if (!parse_u32(word, &m.replies[slot]))
        return line_error(err, line, "'" + word + "' is not a number from 0 to 4294967295");
      slot++;
      i = e;
    }
    return true;
  }
  uint32_t* target = key == "replyto" ? &m.replyto : key == "uid" ? &m.uid : &m.attr;
  if (!parse_u32(value, target))
    return line_error(err, line, "'" + value + "' is not a number from 0 to 4294967295");
  return true;
}

}  // namespace

bool parse_area_text(const std::string& text, std::vector<AreaMessage>* out, std::string* err) {
  std::vector<AreaMessage> messages;
  Current cur;
  std::size_t pos = 0, line = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::string l = trim(text.substr(pos, end - pos));
    pos = end + 1;
    line++;
    if (l.empty() || l[0] == '#') continue;
    if (lower(l) == "message") {
      messages.emplace_back();
      cur = Current{};
      cur.msg = &messages.back();
      continue;
    }
    std::size_t colon = l.find(':');
    if (colon == std::string::npos) return line_error(err, line, "expected 'message' or 'field: value'");
    std::string key = lower(trim(l.substr(0, colon)));
    std::string value = trim(l.substr(colon + 1));
    if (!apply_field(cur, key, value, line, err)) return false;
  }
  *out = std::move(messages);
  return true;
}
