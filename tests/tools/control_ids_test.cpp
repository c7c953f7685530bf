// The MSGID and REPLY values the thread view takes from control
// information: the same fields, the same values and the same limits as
// the reply linker uses.
#include <gtest/gtest.h>

#include <string>

#include "../../tools/control_ids.h"

namespace {

// Feeds control information to extract_control_ids() in fixed buffers and checks the MSGID and
// REPLY values it returns. The first test covers how fields are recognized and values cut, the
// second the last position where a field may start, and the third a buffer with no NUL, which must
// be neither overrun nor changed.
TEST(ControlIds, FieldsAndValues) {
  struct Case {
    const char* what;
    std::string ctrl;
    std::string msgid, reply;
  };
  // Values keep their leading space. The two cases with a NUL inside pass the length 20, since a
  // string built from the bare literal would end at that NUL and lose the REPLY that must be
  // ignored.
  const Case cases[] = {
      {"empty", "", "", ""},
      {"only field starts", "\x01\x01\x01", "", ""},
      {"both", "\x01MSGID: 2:5020/1 0001abcd\x01REPLY: 2:5020/2 5678ef00", " 2:5020/1 0001abcd", " 2:5020/2 5678ef00"},
      {"field at position 0", "MSGID: a\x01PID: x", " a", ""},
      {"last one wins", "\x01REPLY: a\x01MSGID: b\x01REPLY: c", " b", " c"},
      {"an empty last field wins", "\x01MSGID: a\x01MSGID:", "", ""},
      {"trailing spaces kept", "\x01MSGID:  a  ", "  a  ", ""},
      {"lower case is another field", "\x01msgid: a\x01Reply: b", "", ""},
      {"name not at the field start", "\x01 MSGID: a\x01PID: MSGID: b", "", ""},
      {"short field", "\x01MSGID\x01REPLY", "", ""},
      {"stops at the first NUL", std::string("\x01MSGID: a\0\x01REPLY: b", 20), " a", ""},
      {"NUL right after a field start", std::string("\x01MSGID: a\x01\0REPLY: b", 20), " a", ""},
      {"value of 127 bytes", "\x01MSGID:" + std::string(127, 'x'), std::string(127, 'x'), ""},
      {"value of 128 bytes is cut", "\x01MSGID:" + std::string(128, 'x') + "\x01REPLY: r", std::string(127, 'x'), " r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char buf[kControlBufferSize] = {};
    // copy() adds no terminator; the zeroed buffer and the byte held back supply it.
    c.ctrl.copy(buf, sizeof buf - 1);
    ControlIds ids = extract_control_ids(buf, sizeof buf);
    EXPECT_EQ(std::string(ids.msgid), c.msgid);
    EXPECT_EQ(std::string(ids.reply), c.reply);
  }
}

TEST(ControlIds, FieldsStartingAfterPosition2040AreIgnored) {
  struct Case {
    std::size_t start;  // position of the "MSGID:" field
    std::string msgid;
  };
  const Case cases[] = {{2039, "ab"}, {2040, "a"}, {2041, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    char buf[kControlBufferSize] = {};
    // The start of the PID field takes 6 bytes and the padding start - 7, so the second \x01 lands
    // at start - 1 and MSGID at start. For 2039 the value bytes are at 2045 and 2046, and both
    // fit.
    std::string ctrl = "\x01PID: " + std::string(c.start - 7, 'p') + "\x01MSGID:ab";
    ASSERT_EQ(ctrl.find("MSGID"), c.start);
    ctrl.copy(buf, sizeof buf - 1);  // the last byte stays NUL, so a field at 2040 holds one byte of value
    EXPECT_EQ(std::string(extract_control_ids(buf, sizeof buf).msgid), c.msgid);
  }
}

TEST(ControlIds, ABufferWithoutNulIsReadOnlyToItsEnd) {
  char buf[16];
  std::string ctrl = "\x01REPLY: 0123456";  // 15 bytes
  ctrl.copy(buf, sizeof buf);
  // The 15 copied bytes and this one fill the buffer with no NUL, so only the size argument can
  // end the value, and Z must be its last character.
  buf[15] = 'Z';
  const std::string before(buf, sizeof buf);
  ControlIds ids = extract_control_ids(buf, sizeof buf);
  EXPECT_EQ(std::string(ids.reply), " 0123456Z");
  EXPECT_EQ(std::string(buf, sizeof buf), before) << "the buffer was changed";
}

}  // namespace
