// Reads a JAM area description. Besides blank lines, comments and the word
// "message", a line is "area: SETTING N ..." (before the first message) or
// "field: value" for the current message. The named subfields (from, to,
// subject, msgid, reply, pid) and the explicit "subfield: ID DATA" lines
// are stored in the order given; string values use the escapes of
// text_escape.h; dates are UTC and become Unix times.
#include "jam_text.h"

#include <cstdint>

#include "area_text_lines.h"
#include "msgbase/jam_format.h"
#include "text_escape.h"

namespace {

// The fields of a JAM message; each bit marks a field that may be given once per message.
enum FieldBit : unsigned {
  kSeenFrom = 1u << 0,
  kSeenTo = 1u << 1,
  kSeenSubject = 1u << 2,
  kSeenMsgid = 1u << 3,
  kSeenReply = 1u << 4,
  kSeenPid = 1u << 5,
  kSeenReplyTo = 1u << 6,
  kSeenReply1st = 1u << 7,
  kSeenReplyNext = 1u << 8,
  kSeenState = 1u << 9,
  kSeenAttr = 1u << 10,
  kSeenDate = 1u << 11,
};

// A named field and what it sets: a subfield id, or none (kNotSubfield) for the others.
struct Known {
  const char* name;
  unsigned bit;  // 0 = may be repeated
  int subfield;
};
constexpr int kNotSubfield = -1;
constexpr Known kFields[] = {
    {"from", kSeenFrom, kJamSubSenderName},  {"to", kSeenTo, kJamSubReceiverName},
    {"subject", kSeenSubject, kJamSubSubject}, {"msgid", kSeenMsgid, kJamSubMsgid},
    {"reply", kSeenReply, kJamSubReplyId},    {"pid", kSeenPid, kJamSubPid},
    {"subfield", 0, kNotSubfield},            {"text", 0, kNotSubfield},
    {"reply_to", kSeenReplyTo, kNotSubfield}, {"reply_1st", kSeenReply1st, kNotSubfield},
    {"reply_next", kSeenReplyNext, kNotSubfield}, {"state", kSeenState, kNotSubfield},
    {"attr", kSeenAttr, kNotSubfield},        {"date", kSeenDate, kNotSubfield},
};
// Fields of Squish descriptions, refused by name in a JAM one.
const char* const kSquishFields[] = {"control", "replyto", "replies", "uid", "own-uid"};
// Largest subfield id (lo_id is 16 bits).
constexpr uint32_t kMaxSubfieldId = 0xFFFF;
// The last second a 32-bit Unix time can hold: 2106-02-07 06:28:15.
constexpr int64_t kMaxUnixTime = 0xFFFFFFFFll;

// What the parser knows of the message being read.
struct Current {
  JamAreaMessage* msg = nullptr;
  unsigned seen = 0;
  bool has_text = false;  // a text line was given, so the next one is preceded by CR
};

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// Parses "YYYY-MM-DD HH:MM:SS" (UTC) into a Unix time from 1 to 4294967295. Returns true and sets `*v`, or false.
bool parse_unix_date(const std::string& s, uint32_t* v) {
  DescriptionDate d;
  if (!split_description_date(s, &d)) return false;
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.hour > 23 || d.minute > 59 || d.second > 59) return false;
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  if (d.day > kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0)) return false;
  const int64_t t = days_from_civil(d.year, d.month, d.day) * 86400 + d.hour * 3600 + d.minute * 60 + d.second;
  if (t < 1 || t > kMaxUnixTime) return false;
  *v = uint32_t(t);
  return true;
}

// Applies "area: SETTING N ..." of line `line`. Returns true, or false with `err` set.
bool apply_area(const std::string& value, std::size_t line, JamAreaSettings* settings, std::string* err) {
  bool seen_base = false, seen_counter = false;
  std::size_t i = 0;
  for (;;) {
    while (i < value.size() && description_blank(value[i])) i++;
    if (i >= value.size()) return true;
    std::size_t e = i;
    while (e < value.size() && !description_blank(value[e])) e++;
    const std::string name = description_lower(value.substr(i, e - i));
    i = e;
    while (i < value.size() && description_blank(value[i])) i++;
    e = i;
    while (e < value.size() && !description_blank(value[e])) e++;
    const std::string number = value.substr(i, e - i);
    i = e;
    const bool base = name == "base_msg_num";
    if (!base && name != "mod_counter")
      return description_error(err, line, "unknown area setting '" + name + "' (base_msg_num, mod_counter)");
    bool& seen = base ? seen_base : seen_counter;
    if (seen) return description_error(err, line, "'" + name + "' given twice");
    seen = true;
    uint32_t n = 0;
    if (!parse_description_u32(number, &n) || (base && n == 0))
      return description_error(err, line, "'" + name + "' needs a number from " + (base ? "1" : "0") +
                                              " to 4294967295, not '" + number + "'");
    (base ? settings->base_msg_num : settings->mod_counter) = n;
  }
}

// Appends "subfield: ID DATA" to the message. Returns true, or false with `err` set.
bool apply_subfield(JamAreaMessage& m, const std::string& value, std::size_t line, std::string* err) {
  std::size_t e = 0;
  while (e < value.size() && !description_blank(value[e])) e++;
  uint32_t id = 0;
  if (!parse_description_u32(value.substr(0, e), &id) || id > kMaxSubfieldId)
    return description_error(err, line, "a subfield needs an id from 0 to 65535 before its data");
  while (e < value.size() && description_blank(value[e])) e++;
  std::string bytes, what;
  if (!unescape_text(value.substr(e), &bytes, &what)) return description_error(err, line, what);
  m.subfields.push_back({uint16_t(id), std::move(bytes)});
  return true;
}

// Applies "key: value" of line `line` to the current message. Returns true, or false with `err` set.
bool apply_field(Current& cur, const std::string& key, const std::string& value, std::size_t line,
                 std::string* err) {
  for (const char* squish : kSquishFields) {
    if (key == squish) return description_error(err, line, "'" + key + "' is a field of Squish messages, not of JAM ones");
  }
  const Known* field = nullptr;
  for (const Known& k : kFields)
    if (key == k.name) field = &k;
  if (!field) return description_error(err, line, "unknown field '" + key + "'");
  if (!cur.msg) return description_error(err, line, "'" + key + "' before the first 'message' line");
  if (field->bit & cur.seen) return description_error(err, line, "'" + key + "' given twice in one message");
  cur.seen |= field->bit;
  JamAreaMessage& m = *cur.msg;

  if (field->subfield != kNotSubfield || key == "text") {
    std::string bytes, what;
    if (!unescape_text(value, &bytes, &what)) return description_error(err, line, what);
    if (key == "text") {
      if (cur.has_text) m.text += '\r';
      m.text += bytes;
      cur.has_text = true;
    } else {
      m.subfields.push_back({uint16_t(field->subfield), std::move(bytes)});
    }
    return true;
  }
  if (key == "subfield") return apply_subfield(m, value, line, err);
  if (key == "state") {
    static const struct {
      const char* name;
      JamMessageState state;
    } kStates[] = {{"live", JamMessageState::kLive},
                   {"deleted", JamMessageState::kDeleted},
                   {"purged", JamMessageState::kPurged},
                   {"moved", JamMessageState::kMoved}};
    const std::string v = description_lower(value);
    for (const auto& s : kStates) {
      if (v == s.name) {
        m.state = s.state;
        return true;
      }
    }
    return description_error(err, line, "state must be 'live', 'deleted', 'purged' or 'moved'");
  }
  if (key == "date") {
    if (!parse_unix_date(value, &m.date_written))
      return description_error(
          err, line, "bad date '" + value + "' (YYYY-MM-DD HH:MM:SS, 1970-01-01 00:00:01 to 2106-02-07 06:28:15)");
    return true;
  }
  uint32_t* target = key == "reply_to"    ? &m.reply_to
                     : key == "reply_1st" ? &m.reply_1st
                     : key == "reply_next" ? &m.reply_next
                                           : &m.attribute;
  if (!parse_description_u32(value, target))
    return description_error(err, line, "'" + value + "' is not a number from 0 to 4294967295");
  return true;
}

}  // namespace

bool parse_jam_text(const std::string& text, std::vector<JamAreaMessage>* out, JamAreaSettings* settings,
                    std::string* err) {
  std::vector<JamAreaMessage> messages;
  JamAreaSettings area;
  bool seen_area = false;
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
      return description_error(err, l.number, "expected 'message' or 'field: value'");
    if (key == "area") {
      if (cur.msg) return description_error(err, l.number, "'area' after the first 'message' line");
      if (seen_area) return description_error(err, l.number, "'area' given twice");
      seen_area = true;
      if (!apply_area(value, l.number, &area, err)) return false;
      continue;
    }
    if (!apply_field(cur, key, value, l.number, err)) return false;
  }
  *out = std::move(messages);
  *settings = area;
  return true;
}
