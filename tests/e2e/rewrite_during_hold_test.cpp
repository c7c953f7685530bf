// Another program rewrites a whole header while KESTRAN holds the lock for
// a batch of updates, as a reader that marks a message read does (it takes
// no lock for that): the real binary on a real area, with a preload shim
// that makes the rewrite right after KESTRAN's first header write of the
// batch, before its update of that header.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "msgbase/squish_format.h"
#include "support/e2e_checks.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/area_writer.h"

namespace {

// A message with MSGID " 2:5020/1 <msgid>" and, unless 0, REPLY " 2:5020/1 <reply>".
AreaMessage message(unsigned msgid, unsigned reply = 0) {
  AreaMessage m;
  m.control = "\x01MSGID:" + test_msgid(msgid);
  if (reply) m.control += "\x01REPLY:" + test_msgid(reply);
  m.text = "Hello.\r";
  return m;
}

// Message 5 answers 1 and is answered by 6, so that one batch rewrites 1,
// then 5, then 6. After KESTRAN's write of message 1, a reader rewrites
// message 5's whole header: it marks it read, sets the own-id attribute
// with the own id at 214, and (another linker's doing) has message 4 in its
// slot 0.
// KESTRAN merges with that header as it is then, not as the batch found it:
// the reader's bytes and the own id survive, its link stays, and the links
// come out as in an area where the reader was first.
TEST(RewriteDuringHold, TheOtherProgramsHeaderBytesSurvive) {
  TempDir dir;
  const std::string area = dir / "echo";
  const std::vector<AreaMessage> msgs = {message(1), message(2), message(3), message(4), message(5, 1), message(6, 5)};
  std::string err;
  ASSERT_TRUE(write_area(area, msgs, &err)) << err;
  const std::string sqi = read_file(area + ".sqi");
  const uint32_t frame5 = get32(sqi, 4 * kIndexRecordSize + kIxFrame);
  const uint32_t uid1 = get32(sqi, kIxUid), uid5 = get32(sqi, 4 * kIndexRecordSize + kIxUid);
  const uint32_t uid4 = get32(sqi, 3 * kIndexRecordSize + kIxUid), uid6 = get32(sqi, 5 * kIndexRecordSize + kIxUid);
  const std::size_t header5 = std::size_t(frame5) + kFrameHeaderSize;

  std::string rewritten = read_file(area + ".sqd").substr(header5, kHeaderSize);
  put32(rewritten, kMhAttr, get32(rewritten, kMhAttr) | kAttrUidValid | kAttrReceived);
  put32(rewritten, kMhOwnUid, uid5);
  put32(rewritten, kRepliesOffset, uid4);
  ASSERT_TRUE(write_file(dir / "rewrite", rewritten));

  ProgramResult r;
  {
    ScopedEnv preload("LD_PRELOAD", REWRITE_SHIM);
    ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0");
    ScopedEnv after("KESTRAN_TEST_REWRITE_AFTER", "1");
    ScopedEnv at("KESTRAN_TEST_REWRITE_AT", std::to_string(header5));
    ScopedEnv from("KESTRAN_TEST_REWRITE_FROM", dir / "rewrite");
    r = run_kestran({area});
  }
  EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", 3, 6));
  EXPECT_EQ(r.err, "");

  const std::string sqd = read_file(area + ".sqd");
  const std::string after5 = sqd.substr(header5, kHeaderSize);
  EXPECT_EQ(get32(after5, kMhAttr), get32(rewritten, kMhAttr));
  EXPECT_EQ(get32(after5, kMhOwnUid), uid5) << "the own id at 214 was overwritten";
  EXPECT_EQ(get32(after5, kReplyToOffset), uid1);
  EXPECT_EQ(get32(after5, kRepliesOffset), uid4) << "the other program's link was overwritten";
  EXPECT_EQ(get32(after5, kRepliesOffset + 4), uid6);
  EXPECT_EQ(after5.substr(0, kReplyToOffset), rewritten.substr(0, kReplyToOffset));
  EXPECT_EQ(after5.substr(kMhOwnUid), rewritten.substr(kMhOwnUid));

  // The next run finds nothing left to do, and the area is the one a run
  // after the reader's rewrite makes.
  EXPECT_EQ(run_kestran({area}).out, kBanner + pass_output(area, "Link", 0, 6));
  const std::string reference = dir / "reference/echo";  // the same base name, so the same bytes
  ASSERT_EQ(mkdir((dir / "reference").c_str(), 0755), 0);
  ASSERT_TRUE(write_area(reference, msgs, &err)) << err;
  std::string ref_sqd = read_file(reference + ".sqd");
  ref_sqd.replace(header5, kHeaderSize, rewritten);
  ASSERT_TRUE(write_file(reference + ".sqd", ref_sqd));
  EXPECT_EQ(run_kestran({reference}).out, kBanner + pass_output(reference, "Link", 3, 6));
  EXPECT_EQ(first_difference(read_file(area + ".sqd"), read_file(reference + ".sqd")), -1);
}

}  // namespace
