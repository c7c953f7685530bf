// One message in the middle of an area whose frame header lies (its length,
// its size, its chain pointers), linked by the real binary: that message is
// damaged on its own, the links that would join it to its parent and its
// reply are left out, and every other message is linked as in an intact
// copy. Nothing outside the link fields changes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "msgbase/squish_format.h"
#include "support/e2e_checks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/area_writer.h"

namespace {

constexpr uint32_t kCount = 40;
// The message whose frame header lies; its parent is 18 and its reply 22.
constexpr uint32_t kLiar = 20;

// Message m answers m - 2 (two interleaved threads). With `keyless`, the
// liar's MSGID and REPLY are values that no other message names, so that it
// takes no part: the area that a run must match when the liar is damaged.
std::vector<AreaMessage> messages(bool keyless) {
  std::vector<AreaMessage> v;
  for (uint32_t m = 1; m <= kCount; ++m) {
    AreaMessage a;
    a.subject = "Thread " + std::to_string(m % 2);
    const bool gone = keyless && m == kLiar;
    a.control = "\x01MSGID:" + (gone ? std::string(" 2:5020/1 zzzzzzzz") : test_msgid(m));
    if (m > 2) a.control += "\x01REPLY:" + (gone ? std::string(" 2:5020/1 yyyyyyyy") : test_msgid(m - 2));
    a.text = "Message " + std::to_string(m) + ".\r";
    v.push_back(a);
  }
  return v;
}

struct LieCase {
  const char* name;
  std::function<void(std::string& sqd, uint32_t frame, uint32_t next_frame)> lie;
  bool liar_linked;  // the liar is updated as in an intact copy (its pointers are never followed)
  bool liar_read;    // the scan can read it
};

void PrintTo(const LieCase& c, std::ostream* os) { *os << c.name; }

const LieCase kLies[] = {
    {"FrameLengthPastTheEndOfTheFile",
     [](std::string& sqd, uint32_t f, uint32_t) { put32(sqd, f + kFhFrameLength, 0xFFFFF000); }, false, true},
    {"FrameLengthOverTheNextTwoFrames",
     [](std::string& sqd, uint32_t f, uint32_t next) {
       const uint32_t after_next = next + kFrameHeaderSize + get32(sqd, next + kFhFrameLength);
       put32(sqd, f + kFhFrameLength, after_next + 10 - f - uint32_t(kFrameHeaderSize));
     },
     false, true},
    {"MessageAndFrameLengthOverTheNextFrame",
     [](std::string& sqd, uint32_t f, uint32_t) {
       put32(sqd, f + kFhFrameLength, get32(sqd, f + kFhFrameLength) + 400);
       put32(sqd, f + kFhMsgLength, get32(sqd, f + kFhMsgLength) + 400);
     },
     false, true},
    {"MessageLengthAboveTheFrameLength",
     [](std::string& sqd, uint32_t f, uint32_t) { put32(sqd, f + kFhMsgLength, get32(sqd, f + kFhFrameLength) + 1); },
     false, false},
    {"NextOffsetLies", [](std::string& sqd, uint32_t f, uint32_t) { put32(sqd, f + kFhNextFrame, 0x7FFFFFF0); }, true,
     true},
    {"PreviousOffsetLies", [](std::string& sqd, uint32_t f, uint32_t) { put32(sqd, f + kFhPrevFrame, 12345); }, true,
     true},
};

class LyingFrameRun : public testing::TestWithParam<LieCase> {};

TEST_P(LyingFrameRun, DamagesOnlyThatMessage) {
  const LieCase& c = GetParam();
  TempDir dir;
  const std::string area = dir / "echo";
  const std::string reference = dir / "reference/echo";  // the same base name, so the same bytes
  ASSERT_EQ(mkdir((dir / "reference").c_str(), 0755), 0);
  std::string err;
  ASSERT_TRUE(write_area(area, messages(false), &err)) << err;
  ASSERT_TRUE(write_area(reference, messages(!c.liar_linked), &err)) << err;

  const std::string sqi = read_file(area + ".sqi");
  const uint32_t frame = get32(sqi, (kLiar - 1) * kIndexRecordSize + kIxFrame);
  const uint32_t next = get32(sqi, kLiar * kIndexRecordSize + kIxFrame);
  std::string sqd = read_file(area + ".sqd");
  c.lie(sqd, frame, next);
  ASSERT_TRUE(write_file(area + ".sqd", sqd));

  const ProgramResult ref = run_kestran({reference});
  const ProgramResult r = run_kestran({area});
  std::string want_err;
  if (!c.liar_read) want_err = unreadable_warning(area, {kLiar}, kCount);
  if (c.liar_read && !c.liar_linked) want_err = "\nWARNING: (" + area + ") Open MSG failure. (20)\n";
  EXPECT_EQ(r.err, want_err);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(diff_outside_links(sqd, read_file(area + ".sqd"), sqi), "");

  std::vector<StoredLinks> got = read_links(area), want = read_links(reference);
  ASSERT_EQ(got.size(), kCount);
  ASSERT_EQ(want.size(), kCount);
  if (!c.liar_read) want[kLiar - 1] = StoredLinks{};
  EXPECT_EQ(got, want);
  // The liar's parent and reply are linked in the intact copy; here only as far as the liar is.
  EXPECT_EQ(got[kLiar + 1].replyto != 0, c.liar_linked);
  // Every message is changed in an intact copy; a damaged liar keeps what it has.
  const int updated = c.liar_linked ? int(kCount) : int(kCount) - 1;
  EXPECT_EQ(ref.out, kBanner + pass_output(reference, "Link", updated, int(kCount)));
  EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", updated, int(kCount)));

  // A second run finds nothing more to do.
  const ProgramResult again = run_kestran({area});
  EXPECT_EQ(again.out, kBanner + pass_output(area, "Link", 0, int(kCount)));
}

INSTANTIATE_TEST_SUITE_P(Lies, LyingFrameRun, testing::ValuesIn(kLies),
                         [](const testing::TestParamInfo<LieCase>& p) { return std::string(p.param.name); });

}  // namespace
