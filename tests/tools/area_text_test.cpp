// The area description parser: what each kind of line produces, and the exact
// error, with its line number, for each kind of bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../tools/area_text.h"
#include "../../tools/text_escape.h"

namespace {

// Bytes below 0x20 and from 0x7F shown as <hh>, so that expectations stay readable
// without relying on the escape code under test.
std::string visible(const std::string& s) {
  std::string out;
  // The bytes are read as unsigned because plain char may be signed: 0xE9 would then be negative,
  // and %02x would print it as ffffffe9 instead of e9.
  for (unsigned char c : s) {
    // Space stays as it is and DEL (0x7F) is shown as <7f>. A literal '<' is not marked, so the
    // text "<01>" and the byte 0x01 would look the same; keep '<' out of the table inputs.
    if (c < 0x20 || c >= 0x7F) {
      // "<e9>" takes four characters and the closing NUL, so eight bytes are enough.
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02x>", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

// Every field of a message on one line.
std::string show(const AreaMessage& m) {
  // Messages are compared as text, so a mismatch prints readable fields. The field order and
  // number formats here must agree with kDefaults and the strings in kGood, and a field of
  // AreaMessage that is not added here goes unchecked.
  std::string s = "from=" + visible(m.from) + "|to=" + visible(m.to) + "|subject=" + visible(m.subject) +
                  "|control=" + visible(m.control) + "|text=" + visible(m.text) +
                  "|replyto=" + std::to_string(m.replyto) + "|replies=";
  // Unused slots are printed too, so "replies: 5 6" shows as 5,6 followed by eight zeros, and
  // stray values in the rest would be noticed.
  for (std::size_t k = 0; k < m.replies.size(); k++) s += (k ? "," : "") + std::to_string(m.replies[k]);
  // The longest tail, with a ten-digit uid and eight-digit attr and date, is 53 characters plus
  // the NUL.
  char tail[96];
  // date is padded to eight digits but attr is not: 0x21 as a date shows as 0x00000021, while
  // 0x100 as an attr stays 0x100.
  std::snprintf(tail, sizeof tail, "|uid=%u|own=%d|attr=0x%x|date=0x%08x", m.uid, m.own_uid ? 1 : 0, m.attr,
                m.date);
  return s + tail;
}

// The defaults of a message with no fields.
const char kDefaults[] =
    "from=Sysop|to=All|subject=|control=|text=|replyto=0|replies=0,0,0,0,0,0,0,0,0,0|uid=0|own=0|attr=0x0|date=0x00000000";

// An empty `messages` still expects the parse to succeed, only with no message in the result.
struct GoodCase {
  const char* name;
  const char* input;
  std::vector<std::string> messages;  // show() of each parsed message
};

// Expected dates are in DOS form, with the date in the low word and the time in the high word. For
// 2026-03-14 12:00:00 the low word is (2026-1980)<<9 | 3<<5 | 14 = 0x5c6e and the high word is
// 12<<11 = 0x6000, giving 0x60005c6e. Seconds are stored halved, so 58 becomes 29. Inputs are C
// strings and cannot hold a raw NUL, which is why that byte is written as the escape \x00.
const GoodCase kGood[] = {
    {"empty input", "", {}},
    {"only comments and blank lines", "# one\n\n   # two\n\t\n", {}},
    {"defaults", "message\n", {kDefaults}},
    {"last line without line feed", "message\nfrom: Alice",
     {"from=Alice|to=All|subject=|control=|text=|replyto=0|replies=0,0,0,0,0,0,0,0,0,0|uid=0|own=0|attr=0x0|date=0x00000000"}},
    {"every field",
     "message\n"
     "from: Alice\n"
     "to: Bob\n"
     "subject: Hello world\n"
     "control: ^AMSGID: 2:5020/1 0001abcd^AREPLY: 2:5020/2 5678ef00\n"
     "text: first line\n"
     "text: second line\n"
     "replyto: 3\n"
     "replies: 5 6\n"
     "uid: 7\n"
     "own-uid: yes\n"
     "attr: 0x0100\n"
     "date: 2026-03-14 12:00:00\n",
     {"from=Alice|to=Bob|subject=Hello world|control=<01>MSGID: 2:5020/1 0001abcd<01>REPLY: 2:5020/2 5678ef00"
      "|text=first line<0d>second line|replyto=3|replies=5,6,0,0,0,0,0,0,0,0|uid=7|own=1|attr=0x100|date=0x60005c6e"}},
    {"control lines are joined without separator, NUL kept",
     "message\ncontrol: ^AMSGID: 2:5020/1 1\ncontrol: ^APID: x\\x00\n",
     {"from=Sysop|to=All|subject=|control=<01>MSGID: 2:5020/1 1<01>PID: x<00>|text=|replyto=0"
      "|replies=0,0,0,0,0,0,0,0,0,0|uid=0|own=0|attr=0x0|date=0x00000000"}},
    {"escapes in every string field",
     "message\nfrom: a\\\\b\nto: \\^x\nsubject: \\x41\\xfF\\xE9\ncontrol: ^A^A\ntext: \\x20padded\\x20\n",
     {"from=a\\b|to=^x|subject=A<ff><e9>|control=<01><01>|text= padded |replyto=0"
      "|replies=0,0,0,0,0,0,0,0,0,0|uid=0|own=0|attr=0x0|date=0x00000000"}},
    {"an empty last text line ends the text with CR",
     "message\ntext: one\ntext:\n",
     {"from=Sysop|to=All|subject=|control=|text=one<0d>|replyto=0|replies=0,0,0,0,0,0,0,0,0,0|uid=0|own=0|attr=0x0|date=0x00000000"}},
    {"empty values", "message\nfrom:\nto:\n",
     {"from=|to=|subject=|control=|text=|replyto=0|replies=0,0,0,0,0,0,0,0,0,0|uid=0|own=0|attr=0x0|date=0x00000000"}},
    {"indentation, CRLF, trailing blanks, case of names",
     "  MESSAGE \r\n\tFrom:   Alice  \t\r\n# note\r\nSUBJECT: Re: at 12:00\r\nOwn-UID: No\r\n",
     {"from=Alice|to=All|subject=Re: at 12:00|control=|text=|replyto=0|replies=0,0,0,0,0,0,0,0,0,0|uid=0|own=0|attr=0x0|date=0x00000000"}},
    {"numbers: hex, decimal, the largest, ten replies",
     "message\nuid: 0xFFFFFFFE\nattr: 4294967295\nreplyto: 0X10\nreplies: 1 2 3 4 5 6 7 8 9 0x0a\n",
     {"from=Sysop|to=All|subject=|control=|text=|replyto=16|replies=1,2,3,4,5,6,7,8,9,10|uid=4294967294|own=0"
      "|attr=0xffffffff|date=0x00000000"}},
    {"dates at the ends of the DOS range and a leap day",
     "message\ndate: 1980-01-01 00:00:00\nmessage\ndate: 2107-12-31 23:59:58\nmessage\ndate: 2024-02-29 01:02:04\n",
     {"from=Sysop|to=All|subject=|control=|text=|replyto=0|replies=0,0,0,0,0,0,0,0,0,0|uid=0|own=0|attr=0x0|date=0x00000021",
      "from=Sysop|to=All|subject=|control=|text=|replyto=0|replies=0,0,0,0,0,0,0,0,0,0|uid=0|own=0|attr=0x0|date=0xbf7dff9f",
      "from=Sysop|to=All|subject=|control=|text=|replyto=0|replies=0,0,0,0,0,0,0,0,0,0|uid=0|own=0|attr=0x0|date=0x0842585d"}},
    {"fields belong to the message above them",
     "message\nfrom: A\ntext: a\nmessage\nfrom: B\nmessage\n",
     {"from=A|to=All|subject=|control=|text=a|replyto=0|replies=0,0,0,0,0,0,0,0,0,0|uid=0|own=0|attr=0x0|date=0x00000000",
      "from=B|to=All|subject=|control=|text=|replyto=0|replies=0,0,0,0,0,0,0,0,0,0|uid=0|own=0|attr=0x0|date=0x00000000",
      kDefaults}},
};

TEST(AreaText, GoodInputs) {
  for (const GoodCase& c : kGood) {
    SCOPED_TRACE(c.name);
    std::vector<AreaMessage> got;
    std::string err;
    // A failed parse ends the whole test here, so the cases after it are not run; the trace above
    // names the case.
    ASSERT_TRUE(parse_area_text(c.input, &got, &err)) << err;
    std::vector<std::string> shown;
    for (const AreaMessage& m : got) shown.push_back(show(m));
    // Comparing the whole lists also checks the number and order of messages: "fields belong to
    // the message above them" must give exactly three, the last with defaults.
    EXPECT_EQ(shown, c.messages);
  }
}

struct BadCase {
  const char* input;
  const char* error;
};

// Several entries sit just past a limit that kGood accepts: 4294967296 against 4294967295, eleven
// reply links against ten, 1979 and 2108 against 1980 and 2107, and 29 February in 2026 against
// 2024. A bad item in `replies` is quoted alone ('x'), but a bad `replyto` is quoted whole ('1
// 2'). The repeated-field entries leave out `text` and `control`, which may be given more than
// once.
const BadCase kBad[] = {
    {"from: Alice\n", "line 1: 'from' before the first 'message' line"},
    {"# c\n\nmessage\nform: Alice\n", "line 4: unknown field 'form'"},
    {"message\nhello\n", "line 2: expected 'message' or 'field: value'"},
    {"message\nmessages\n", "line 2: expected 'message' or 'field: value'"},
    {"message\nfrom: a\nfrom: b\n", "line 3: 'from' given twice in one message"},
    {"message\nto: a\nto: b\n", "line 3: 'to' given twice in one message"},
    {"message\nuid: 1\nuid: 2\n", "line 3: 'uid' given twice in one message"},
    {"message\nreplies: 1\nreplies: 2\n", "line 3: 'replies' given twice in one message"},
    {"message\r\n# c\r\ncontrol: ^B\r\n", "line 3: '^' must be followed by 'A' (write \\^ for a caret)"},
    {"message\ncontrol: x^\n", "line 2: '^' must be followed by 'A' (write \\^ for a caret)"},
    {"message\ncontrol: ^a\n", "line 2: '^' must be followed by 'A' (write \\^ for a caret)"},
    {"message\nsubject: \\q\n", "line 2: unknown escape '\\q' (use \\xHH, \\\\ or \\^)"},
    {"message\nsubject: \\n\n", "line 2: unknown escape '\\n' (use \\xHH, \\\\ or \\^)"},
    {"message\ntext: \\x4\n", "line 2: '\\x' must be followed by two hex digits"},
    {"message\ntext: \\xg0\n", "line 2: '\\x' must be followed by two hex digits"},
    {"message\ntext: \\x\n", "line 2: '\\x' must be followed by two hex digits"},
    {"message\ntext: abc\\\n", "line 2: '\\' at the end of a value (write \\\\ for a backslash)"},
    {"message\nuid: -1\n", "line 2: '-1' is not a number from 0 to 4294967295"},
    {"message\nuid: 4294967296\n", "line 2: '4294967296' is not a number from 0 to 4294967295"},
    {"message\nattr: 0x100000000\n", "line 2: '0x100000000' is not a number from 0 to 4294967295"},
    {"message\nreplyto: 12a\n", "line 2: '12a' is not a number from 0 to 4294967295"},
    {"message\nreplyto: 1 2\n", "line 2: '1 2' is not a number from 0 to 4294967295"},
    {"message\nattr: 0x\n", "line 2: '0x' is not a number from 0 to 4294967295"},
    {"message\nuid:\n", "line 2: '' is not a number from 0 to 4294967295"},
    {"message\nreplies: 1 x 3\n", "line 2: 'x' is not a number from 0 to 4294967295"},
    {"message\nreplies: 1 2 3 4 5 6 7 8 9 10 11\n", "line 2: more than 10 reply links"},
    {"message\nown-uid: maybe\n", "line 2: own-uid must be 'yes' or 'no'"},
    {"message\nown-uid:\n", "line 2: own-uid must be 'yes' or 'no'"},
    {"message\ndate: 2026-3-14 12:00:00\n",
     "line 2: bad date '2026-3-14 12:00:00' (YYYY-MM-DD HH:MM:SS, years 1980-2107, even seconds)"},
    {"message\ndate: 1979-12-31 23:59:58\n",
     "line 2: bad date '1979-12-31 23:59:58' (YYYY-MM-DD HH:MM:SS, years 1980-2107, even seconds)"},
    {"message\ndate: 2108-01-01 00:00:00\n",
     "line 2: bad date '2108-01-01 00:00:00' (YYYY-MM-DD HH:MM:SS, years 1980-2107, even seconds)"},
    {"message\ndate: 2026-02-29 00:00:00\n",
     "line 2: bad date '2026-02-29 00:00:00' (YYYY-MM-DD HH:MM:SS, years 1980-2107, even seconds)"},
    {"message\ndate: 2026-04-31 00:00:00\n",
     "line 2: bad date '2026-04-31 00:00:00' (YYYY-MM-DD HH:MM:SS, years 1980-2107, even seconds)"},
    {"message\ndate: 2026-13-01 00:00:00\n",
     "line 2: bad date '2026-13-01 00:00:00' (YYYY-MM-DD HH:MM:SS, years 1980-2107, even seconds)"},
    {"message\ndate: 2026-03-14 24:00:00\n",
     "line 2: bad date '2026-03-14 24:00:00' (YYYY-MM-DD HH:MM:SS, years 1980-2107, even seconds)"},
    {"message\ndate: 2026-03-14 12:00:01\n",
     "line 2: bad date '2026-03-14 12:00:01' (YYYY-MM-DD HH:MM:SS, years 1980-2107, even seconds)"},
    {"message\ndate: 2026-03-14\n",
     "line 2: bad date '2026-03-14' (YYYY-MM-DD HH:MM:SS, years 1980-2107, even seconds)"},
};

TEST(AreaText, BadInputsNameTheLine) {
  for (const BadCase& c : kBad) {
    // These cases have no name, so the input itself identifies a failure.
    SCOPED_TRACE(c.input);
    // The result starts with one message so that both kinds of change show: clearing it would
    // leave 0, and adding the message begun before the error would leave 2. Only the count is
    // compared, not the content.
    std::vector<AreaMessage> got(1);
    std::string err;
    // A failed check here does not stop the loop, so the remaining cases still run.
    EXPECT_FALSE(parse_area_text(c.input, &got, &err));
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(got.size(), 1u) << "the result is left alone on failure";
  }
}

TEST(AreaText, EscapeNotationRoundTrips) {
  std::string all;
  // The byte at index b has the value b, so neighbours in the escaped text are known in advance.
  // The first byte is NUL, so the size must be passed along with the pointer below.
  for (int b = 0; b < 256; b++) all += char(b);
  std::string shown = escape_text(all.data(), all.size());
  // Fourteen characters cover the first four bytes: \x00 takes four, ^A two, and \x02 and \x03
  // four each.
  EXPECT_EQ(shown.substr(0, 14), "\\x00^A\\x02\\x03");
  EXPECT_NE(shown.find(" !\"#"), std::string::npos);
  // These are the bytes 0x5B to 0x5F. Backslash and caret need a backslash in front because they
  // introduce the notation themselves; a bare caret before an 'A' would read back as 0x01.
  EXPECT_NE(shown.find("[\\\\]\\^_"), std::string::npos);
  // The upper edge of the plain range: 0x7E stays as it is, and escaping begins at 0x7F.
  EXPECT_NE(shown.find("~\\x7f\\x80"), std::string::npos);
  EXPECT_EQ(shown.substr(shown.size() - 4), "\\xff");
  std::string back, err;
  ASSERT_TRUE(unescape_text(shown, &back, &err)) << err;
  // The checks above sample the notation; this one covers all 256 values, so two bytes that shared
  // one escaped form would be found here.
  EXPECT_EQ(back, all);
}

}  // namespace
