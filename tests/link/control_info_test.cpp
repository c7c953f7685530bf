#include "link/control_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "link_fixtures.h"

namespace {

using std::string;

// Rubbish that an earlier, longer message left in the reused buffer. It lies
// after the terminating NUL of every case and must never be picked up.
const string kStale = "\x01MSGID: stale\x01REPLY: stale";

struct ParseCase {
  const char* name;
  string control;              // the bytes up to (not including) the terminating NUL
  std::optional<string> msgid;  // expected value; nullopt = no such field
  std::optional<string> reply;
  bool terminated = true;      // false: `control` fills all 2048 bytes, no NUL
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// A field that starts exactly at position `at`: 0x01 at `at` - 1, padding before.
string field_at(std::size_t at, const string& field) {
  return "\x01" + string(at - 2, 'x') + "\x01" + field;
}

const string k127(127, 'a');

const ParseCase kCases[] = {
    {"Empty", "", std::nullopt, std::nullopt},
    {"OnlySeparators", "\x01\x01\x01\x01", std::nullopt, std::nullopt},
    {"Usual", "\x01MSGID: 2:5020/1 1234abcd\x01REPLY: 2:5020/2 5678ef00", " 2:5020/1 1234abcd",
     " 2:5020/2 5678ef00"},
    {"FieldAtPositionZero", "MSGID: 1:2/3 0001\x01PID: x", " 1:2/3 0001", std::nullopt},
    {"TrailingSpacesKept", "\x01REPLY:  id  \x01", std::nullopt, "  id  "},
    {"NoSpaceAfterColon", "\x01MSGID:abc", "abc", std::nullopt},
    {"EmptyValueReplacesEarlier", "\x01MSGID: first\x01MSGID:", "", std::nullopt},
    {"LastOfTwoRepliesWins", "\x01REPLY: one\x01MSGID: m\x01REPLY: two", " m", " two"},
    {"ShorterSecondValueLeavesNoTail", "\x01MSGID: a long first value\x01MSGID: b", " b", std::nullopt},
    {"Exactly127Bytes", "\x01MSGID:" + k127, k127, std::nullopt},
    {"128BytesCut", "\x01MSGID:" + k127 + "b", k127, std::nullopt},
    {"200BytesCut", "\x01REPLY:" + k127 + string(73, 'c'), std::nullopt, k127},
    {"LowerCaseNameIgnored", "\x01msgid: a\x01Reply: b", std::nullopt, std::nullopt},
    {"NameAfterSpaceIgnored", "\x01 MSGID: a\x01 REPLY: b", std::nullopt, std::nullopt},
    {"NameInsideFieldIgnored", "\x01PID: MSGID: a REPLY: b", std::nullopt, std::nullopt},
    {"ShortFieldMatchesNothing", "\x01MSGID\x01REPLY", std::nullopt, std::nullopt},
    {"BytesAfterNulIgnored", "\x01MSGID: seen" + string(1, '\0') + "\x01REPLY: hidden\x01MSGID: hidden", " seen",
     std::nullopt},
    {"NulRightAfterSeparator", "\x01MSGID: a\x01" + string(1, '\0') + "\x01REPLY: hidden", " a", std::nullopt},
    {"FieldAt2040Examined", field_at(2040, "MSGID:7"), "7", std::nullopt},
    {"FieldAt2041Ignored", field_at(2041, "MSGID:"), std::nullopt, std::nullopt},
    // No NUL in the buffer at all: the end of the buffer ends the text.
    {"NoNulOneLongField", "MSGID:" + string(kControlBufferSize - 6, 'z'), string(127, 'z'), std::nullopt, false},
    {"NoNulFieldAt2040RunsToEnd", field_at(2040, "MSGID: 7"), " 7", std::nullopt, false},
    {"NoNulSeparatorInLastByte", "\x01REPLY: r\x01" + string(kControlBufferSize - 11, 'y') + "\x01", std::nullopt, " r",
     false},
    {"NoNulOnlySeparators", string(kControlBufferSize, '\x01'), std::nullopt, std::nullopt, false},
};

class ParseControlInfo : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseControlInfo, FindsTheLastValues) {
  const ParseCase& c = GetParam();
  // Heap buffer of exactly 2048 bytes, so that the sanitizer build catches
  // any access past its end.
  std::unique_ptr<char[]> buf(new char[kControlBufferSize]);
  for (std::size_t i = 0; i < kControlBufferSize; ++i) buf[i] = kStale[i % kStale.size()];
  if (c.terminated) {
    ASSERT_LT(c.control.size(), kControlBufferSize);
    c.control.copy(buf.get(), c.control.size());
    buf[c.control.size()] = '\0';
  } else {
    ASSERT_EQ(c.control.size(), kControlBufferSize);
    c.control.copy(buf.get(), kControlBufferSize);
  }

  const ControlKeys keys = parse_control_info(buf.get());

  auto value = [](const KeyBytes& k) { return std::optional<string>(k.bytes ? string(k.bytes, k.len) : string()); };
  if (c.msgid) {
    ASSERT_NE(keys.msgid.bytes, nullptr);
    EXPECT_EQ(value(keys.msgid), c.msgid);
  } else {
    EXPECT_EQ(keys.msgid.bytes, nullptr) << "msgid: [" << *value(keys.msgid) << "]";
  }
  if (c.reply) {
    ASSERT_NE(keys.reply.bytes, nullptr);
    EXPECT_EQ(value(keys.reply), c.reply);
  } else {
    EXPECT_EQ(keys.reply.bytes, nullptr) << "reply: [" << *value(keys.reply) << "]";
  }
  // The values point into the buffer.
  for (const KeyBytes& k : {keys.msgid, keys.reply}) {
    if (k.bytes) {
      EXPECT_TRUE(k.bytes >= buf.get() && k.bytes + k.len <= buf.get() + kControlBufferSize);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseControlInfo, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ParseCase>& p) { return string(p.param.name); });

}  // namespace
