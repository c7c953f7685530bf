// The JAM area description parser: what each kind of line produces (the
// subfields in the order given), the area line, and the exact error, with
// its line number, for each kind of bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../tools/jam_text.h"

namespace {

// Bytes below 0x20 and from 0x7F shown as <hh>, so that expectations stay readable.
std::string visible(const std::string& s) {
  std::string out;
  // The loop variable is unsigned char so that a byte from 0x80 up compares as 128 or more even
  // where plain char is signed; a negative value would also reach %02x widened to eight hex
  // digits.
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02x>", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

const char* state_name(JamMessageState s) {
  // There is no default label, so compilers that check switches over enums can warn here when a
  // state is added. The return after the switch covers a value that matches no enumerator.
  switch (s) {
    case JamMessageState::kLive: return "live";
    case JamMessageState::kDeleted: return "deleted";
    case JamMessageState::kPurged: return "purged";
    case JamMessageState::kMoved: return "moved";
  }
  return "?";
}

// Every field of a record on one line.
std::string show(const JamAreaMessage& m) {
  // Subfields are added in vector order and without sorting, so comparing two of these strings
  // also compares the order, and a repeated id appears twice.
  std::string s = std::string(state_name(m.state)) + "|";
  for (const JamSubfieldValue& f : m.subfields) s += std::to_string(f.id) + "=" + visible(f.data) + "|";
  // snprintf cuts whatever does not fit, so the text of a case has to stay short: the fixed parts
  // and numbers take up to 76 characters, which leaves 51 of the 127 for the text after visible()
  // has widened it.
  char tail[128];
  std::snprintf(tail, sizeof tail, "text=%s|links=%u,%u,%u|attr=0x%x|date=%u", visible(m.text).c_str(), m.reply_to,
                m.reply_1st, m.reply_next, m.attribute, m.date_written);
  return s + tail;
}

// Rows fill the members in this order. The two numbers are the area settings expected after the
// parse; rows without an area line expect 1 and 0.
struct GoodCase {
  const char* name;
  const char* input;
  uint32_t base_msg_num, mod_counter;
  std::vector<std::string> messages;  // show() of each record
};

// Some expectations need working out. The text lines 'one', empty and 'two' are joined by carriage
// returns, giving one<0d><0d>two. Numbers may be hexadecimal: 0x7D4 is subfield 2004, 0x10 is link
// 16. Blanks around a value are dropped, so \x20 is how a leading space survives, as in 2004=
// +0100. Field names, states and setting names are matched without regard to case. Dates count
// seconds from 1970 in UTC: 2024-02-29 23:59:59 is 1709251199, one second before March starts.
const GoodCase kGood[] = {
    {"empty input", "", 1, 0, {}},
    {"defaults: no subfields, live, no links", "message\n", 1, 0, {"live|text=|links=0,0,0|attr=0x0|date=0"}},
    {"named subfields in the order given",
     "message\nreply: 2:5020/1 1\npid: Demo 1\nmsgid: 2:5020/2 2\nsubject: Re: Hi\nto: Alice\nfrom: Bob\n", 1, 0,
     {"live|5=2:5020/1 1|7=Demo 1|4=2:5020/2 2|6=Re: Hi|3=Alice|2=Bob|text=|links=0,0,0|attr=0x0|date=0"}},
    {"explicit subfields among the named ones, repeated, empty and escaped",
     "message\nsubfield: 0 2:5020/1\nmsgid: 2:5020/1 1\nsubfield: 2001 5020/1 2\nsubfield: 2001 5020/3\n"
     "subfield: 4\nsubfield: 0x7D4 \\x20+0100\nsubfield: 65535   ^A\\x00\n",
     1, 0,
     {"live|0=2:5020/1|4=2:5020/1 1|2001=5020/1 2|2001=5020/3|4=|2004= +0100|65535=<01><00>|text=|links=0,0,0"
      "|attr=0x0|date=0"}},
    {"text, links, state, attr and date",
     "message\ntext: one\ntext:\ntext: two\nreply_to: 7\nreply_1st: 0x10\nreply_next: 4294967295\nstate: Moved\n"
     "attr: 0x80000001\ndate: 2026-03-14 12:00:01\n",
     1, 0, {"moved|text=one<0d><0d>two|links=7,16,4294967295|attr=0x80000001|date=1773489601"}},
    {"every state", "message\nstate: live\nmessage\nstate: DELETED\nmessage\nstate: purged\nmessage\nstate: moved\n", 1,
     0,
     {"live|text=|links=0,0,0|attr=0x0|date=0", "deleted|text=|links=0,0,0|attr=0x0|date=0",
      "purged|text=|links=0,0,0|attr=0x0|date=0", "moved|text=|links=0,0,0|attr=0x0|date=0"}},
    {"dates at the ends of 32-bit Unix time and a leap day",
     "message\ndate: 1970-01-01 00:00:01\nmessage\ndate: 2106-02-07 06:28:15\nmessage\ndate: 2024-02-29 23:59:59\n",
     1, 0,
     {"live|text=|links=0,0,0|attr=0x0|date=1", "live|text=|links=0,0,0|attr=0x0|date=4294967295",
      "live|text=|links=0,0,0|attr=0x0|date=1709251199"}},
    {"the area line in any order and case, comments and CRLF",
     "# JAM\r\n  AREA:  MOD_COUNTER 0xFFFFFFFF   base_msg_num 300 \r\n\r\nMessage\r\nFrom:  Alice \r\n", 300,
     0xFFFFFFFF, {"live|2=Alice|text=|links=0,0,0|attr=0x0|date=0"}},
    {"an area line with one setting", "area: base_msg_num 2\nmessage\n", 2, 0,
     {"live|text=|links=0,0,0|attr=0x0|date=0"}},
    {"an empty area line", "area:\n", 1, 0, {}},
};

TEST(JamText, GoodInputs) {
  for (const GoodCase& c : kGood) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so messages or settings from one input cannot satisfy the checks of
    // the next.
    std::vector<JamAreaMessage> got;
    JamAreaSettings settings;
    std::string err;
    // A failed parse ends the whole test here, with the parser's error printed, since there would
    // be nothing to compare; the EXPECT checks below let later rows still run.
    ASSERT_TRUE(parse_jam_text(c.input, &got, &settings, &err)) << err;
    std::vector<std::string> shown;
    for (const JamAreaMessage& m : got) shown.push_back(show(m));
    EXPECT_EQ(shown, c.messages);
    EXPECT_EQ(settings.base_msg_num, c.base_msg_num);
    EXPECT_EQ(settings.mod_counter, c.mod_counter);
  }
}

struct BadCase {
  const char* input;
  const char* error;
};

const BadCase kBad[] = {
    {"from: Alice\n", "line 1: 'from' before the first 'message' line"},
    {"message\nform: Alice\n", "line 2: unknown field 'form'"},
    {"message\nhello\n", "line 2: expected 'message' or 'field: value'"},
    {"message\ncontrol: ^AMSGID: 2:5020/1 1\n", "line 2: 'control' is a field of Squish messages, not of JAM ones"},
    {"message\nreplyto: 1\n", "line 2: 'replyto' is a field of Squish messages, not of JAM ones"},
    {"message\nreplies: 1\n", "line 2: 'replies' is a field of Squish messages, not of JAM ones"},
    {"message\nuid: 1\n", "line 2: 'uid' is a field of Squish messages, not of JAM ones"},
    {"message\nown-uid: yes\n", "line 2: 'own-uid' is a field of Squish messages, not of JAM ones"},
    {"message\nfrom: a\nfrom: b\n", "line 3: 'from' given twice in one message"},
    {"message\nmsgid: a\n\nmsgid: b\n", "line 4: 'msgid' given twice in one message"},
    {"message\nreply: a\nreply: b\n", "line 3: 'reply' given twice in one message"},
    {"message\nreply_next: 1\nreply_next: 1\n", "line 3: 'reply_next' given twice in one message"},
    {"message\nstate: live\nstate: live\n", "line 3: 'state' given twice in one message"},
    {"message\nsubject: ^B\n", "line 2: '^' must be followed by 'A' (write \\^ for a caret)"},
    {"message\nsubfield: 2000 \\q\n", "line 2: unknown escape '\\q' (use \\xHH, \\\\ or \\^)"},
    {"message\ntext: \\x4\n", "line 2: '\\x' must be followed by two hex digits"},
    {"message\nsubfield:\n", "line 2: a subfield needs an id from 0 to 65535 before its data"},
    {"message\nsubfield: MSGID 2:5020/1 1\n", "line 2: a subfield needs an id from 0 to 65535 before its data"},
    {"message\nsubfield: 65536 x\n", "line 2: a subfield needs an id from 0 to 65535 before its data"},
    {"message\nsubfield: -1 x\n", "line 2: a subfield needs an id from 0 to 65535 before its data"},
    {"message\nreply_to: 1 2\n", "line 2: '1 2' is not a number from 0 to 4294967295"},
    {"message\nreply_1st: 4294967296\n", "line 2: '4294967296' is not a number from 0 to 4294967295"},
    {"message\nattr: 0x\n", "line 2: '0x' is not a number from 0 to 4294967295"},
    {"message\nstate: gone\n", "line 2: state must be 'live', 'deleted', 'purged' or 'moved'"},
    {"message\ndate: 1970-01-01 00:00:00\n",
     "line 2: bad date '1970-01-01 00:00:00' (YYYY-MM-DD HH:MM:SS, 1970-01-01 00:00:01 to 2106-02-07 06:28:15)"},
    {"message\ndate: 2106-02-07 06:28:16\n",
     "line 2: bad date '2106-02-07 06:28:16' (YYYY-MM-DD HH:MM:SS, 1970-01-01 00:00:01 to 2106-02-07 06:28:15)"},
    {"message\ndate: 2026-02-29 12:00:00\n",
     "line 2: bad date '2026-02-29 12:00:00' (YYYY-MM-DD HH:MM:SS, 1970-01-01 00:00:01 to 2106-02-07 06:28:15)"},
    {"message\ndate: 2026-03-14 12:00:60\n",
     "line 2: bad date '2026-03-14 12:00:60' (YYYY-MM-DD HH:MM:SS, 1970-01-01 00:00:01 to 2106-02-07 06:28:15)"},
    {"message\ndate: 2026-03-14\n",
     "line 2: bad date '2026-03-14' (YYYY-MM-DD HH:MM:SS, 1970-01-01 00:00:01 to 2106-02-07 06:28:15)"},
    {"message\narea: base_msg_num 2\n", "line 2: 'area' after the first 'message' line"},
    {"area: base_msg_num 2\narea: mod_counter 3\n", "line 2: 'area' given twice"},
    {"area: base 2\n", "line 1: unknown area setting 'base' (base_msg_num, mod_counter)"},
    {"area: base_msg_num 2 base_msg_num 3\n", "line 1: 'base_msg_num' given twice"},
    {"area: base_msg_num 0\n", "line 1: 'base_msg_num' needs a number from 1 to 4294967295, not '0'"},
    {"area: base_msg_num\n", "line 1: 'base_msg_num' needs a number from 1 to 4294967295, not ''"},
    {"area: mod_counter -1\n", "line 1: 'mod_counter' needs a number from 0 to 4294967295, not '-1'"},
};

TEST(JamText, BadInputsNameTheLine) {
  for (const BadCase& c : kBad) {
    SCOPED_TRACE(c.input);
    // One record is put in beforehand to show whether a failed parse touches the result. For an
    // input with a 'message' line before the bad one, a parser that appended its records directly
    // would leave two here.
    std::vector<JamAreaMessage> got(1);
    JamAreaSettings settings;
    // A value that no row sets, so a change shows. In the row with two area lines the first is
    // valid by itself; storing it at once would leave 2 here instead of 9.
    settings.base_msg_num = 9;
    std::string err;
    EXPECT_FALSE(parse_jam_text(c.input, &got, &settings, &err));
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(got.size(), 1u) << "the result is left alone on failure";
    EXPECT_EQ(settings.base_msg_num, 9u);
  }
}

}  // namespace
