// Reads an area description line by line. A line is blank, a comment
// ('#' first), the word "message" (which starts a new message) or
// "field: value" for the current message. String values use the escapes
// of text_escape.h; numbers are decimal or 0x-prefixed hex.
#include "area_text.h"

#include <cstdint>
#include <cstdlib>

#include "area_text_lines.h"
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

// Parses "YYYY-MM-DD HH:MM:SS" (1980..2107, even seconds) into a DOS date
// (low 16 bits) and time (high 16 bits). Returns true and sets `*v`, or false.
bool parse_date(const std::string& s, uint32_t* v) {
  DescriptionDate d;
  if (!split_description_date(s, &d)) return false;
  const DosDateTime t{d.year, d.month, d.day, d.hour, d.minute, d.second};
  if (!dos_date_valid(t)) return false;
  *v = dos_date_pack(t);
  return true;
}

bool line_error(std::string* err, std::size_t line, const std::string& what) {
  return description_error(err, line, what);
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
    std::string v = description_lower(value);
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
      while (i < value.size() && description_blank(value[i])) i++;
      if (i >= value.size()) break;
      std::size_t e = i;
      while (e < value.size() && !description_blank(value[e])) e++;
      std::string word = value.substr(i, e - i);
      if (slot >= m.replies.size()) return line_error(err, line, "more than 10 reply links");
      if (!parse_description_u32(word, &m.replies[slot]))
        return line_error(err, line, "'" + word + "' is not a number from 0 to 4294967295");
      slot++;
      i = e;
    }
    return true;
  }
  uint32_t* target = key == "replyto" ? &m.replyto : key == "uid" ? &m.uid : &m.attr;
  if (!parse_description_u32(value, target))
    return line_error(err, line, "'" + value + "' is not a number from 0 to 4294967295");
  return true;
}

}  // namespace

bool parse_area_text(const std::string& text, std::vector<AreaMessage>* out, std::string* err) {
  std::vector<AreaMessage> messages;
  Current cur;
  for (const DescriptionLine& l : description_lines(text)) {
    if (is_message_line(l.text)) {
      messages.emplace_back();
      cur = Current{};
      cur.msg = &messages.back();
      continue;
    }
    std::string key, value;
    if (!split_description_field(l.text, &key, &value))
      return line_error(err, l.number, "expected 'message' or 'field: value'");
    if (!apply_field(cur, key, value, l.number, err)) return false;
  }
  *out = std::move(messages);
  return true;
}
