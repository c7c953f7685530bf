// Write-back that does not go through: a header write that fails, an area
// whose lock another program holds, an area that cannot be written. The
// real binary on real areas; both streams and the resulting bytes exact.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "area_state.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/area_writer.h"

namespace {

const std::string kBanner = "KESTRAN v1.00\n\n";

// A message with MSGID " 2:5020/1 <msgid>" and, unless 0, REPLY " 2:5020/1 <reply>".
AreaMessage message(unsigned msgid, unsigned reply = 0) {
  char id[64];
  AreaMessage m;
  m.subject = "Subject " + std::to_string(msgid);
  std::snprintf(id, sizeof id, "\x01MSGID: 2:5020/1 %08x", msgid);
  m.control = id;
  if (reply) {
    std::snprintf(id, sizeof id, "\x01REPLY: 2:5020/1 %08x", reply);
    m.control += id;
  }
  m.text = "Hello.\r";
  return m;
}

// Sets an environment variable for the programs that a test starts, and
// removes it again at the end of the scope.
struct ScopedEnv {
  std::string name;
  ScopedEnv(const std::string& n, const std::string& value) : name(n) { setenv(n.c_str(), value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name.c_str()); }
};

class WriteFailureRun : public testing::Test {
 protected:
  TempDir dir;
  std::string area = dir / "echo";
  std::string reference = dir / "reference/echo";  // same base name, so the same bytes

  // Writes the same messages as `area` and as `reference`.
  void make(const std::vector<AreaMessage>& msgs) {
    ASSERT_EQ(mkdir((dir / "reference").c_str(), 0755), 0);
    std::string err;
    ASSERT_TRUE(write_area(area, msgs, &err)) << err;
    ASSERT_TRUE(write_area(reference, msgs, &err)) << err;
  }
};

// Message 1 has replies 2 and 4; 3 answers 2. The parent's write fails
// once: its replies must not keep a reply-to to it, so that the next run,
// clean, links the whole thread and leaves the area exactly as one
// uninterrupted run does.
TEST_F(WriteFailureRun, FailedParentWriteIsFinishedByTheNextRun) {
  make({message(1), message(2, 1), message(3, 2), message(4, 1), message(5)});
  ASSERT_EQ(run_kestran({reference}).out, kBanner + pass_output(reference, "Link", 4, 5));

  ProgramResult failed;
  {
    ScopedEnv preload("LD_PRELOAD", FAIL_WRITE_SHIM);
    ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0");
    ScopedEnv which("KESTRAN_TEST_FAIL_PWRITE", "1");
    failed = run_kestran({area});
  }
  EXPECT_EQ(failed.out, kBanner + pass_output(area, "Link", 2, 5));
  EXPECT_EQ(failed.err, "\nERROR: (" + area + ") Write MSG failure. (1)\n");
  const std::vector<StoredLinks> after_failure = read_links(area);
  ASSERT_EQ(after_failure.size(), 5u);
  for (const StoredLinks& s : after_failure) {
    EXPECT_EQ(s.replyto, s.uid == 3 ? 2u : 0u) << "message " << s.uid;
  }

  ProgramResult again = run_kestran({area});
  EXPECT_EQ(again.out, kBanner + pass_output(area, "Link", 3, 5));
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(read_file(area + ".sqd"), read_file(reference + ".sqd"));
  EXPECT_EQ(read_file(area + ".sqi"), read_file(reference + ".sqi"));
}

}  // namespace
