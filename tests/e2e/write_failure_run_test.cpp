// Write-back that does not go through: a header write that fails, an area
// whose lock another program holds, an area that cannot be written. The
// real binary on real areas; both streams and the resulting bytes exact.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kestran_process.h"
#include "support/e2e_checks.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/area_writer.h"

namespace {

// A message with MSGID " 2:5020/1 <msgid>" and, unless 0, REPLY " 2:5020/1 <reply>".
AreaMessage message(unsigned msgid, unsigned reply = 0) {
  AreaMessage m;
  m.subject = "Subject " + std::to_string(msgid);
  m.control = "\x01MSGID:" + test_msgid(msgid);
  if (reply) m.control += "\x01REPLY:" + test_msgid(reply);
  m.text = "Hello.\r";
  return m;
}

class WriteFailureRun : public testing::Test {
 protected:
  TempDir dir;
  std::string area = dir / "echo";
  std::string reference = dir / "reference/echo";  // same base name, so the same bytes

  // Writes the same messages as `area` and as `reference` (again, when a test makes them twice).
  void make(const std::vector<AreaMessage>& msgs) {
    const int made = mkdir((dir / "reference").c_str(), 0755);
    ASSERT_TRUE(made == 0 || errno == EEXIST);
    std::string err;
    ASSERT_TRUE(write_area(area, msgs, &err, ExistingArea::kReplace)) << err;
    ASSERT_TRUE(write_area(reference, msgs, &err, ExistingArea::kReplace)) << err;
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

// Five messages, three of them replies: all five are updated.
std::vector<AreaMessage> two_threads() {
  return {message(1), message(2, 1), message(3, 2), message(4), message(5, 4)};
}

// Another program holds the area's lock for the whole run: the first update
// waits the lock wait out and fails, and the others are given up at once
// instead of waiting in turn. Nothing is written and nothing is left
// half-linked, so the next run does all the work: the count of updates
// given up is every header after the first that the next run rewrites.
TEST_F(WriteFailureRun, BusyAreaGivesUpItsUpdatesAfterOneWait) {
  make(two_threads());
  ASSERT_EQ(run_kestran({reference}).out, kBanner + pass_output(reference, "Link", 5, 5));
  const std::string sqd = read_file(area + ".sqd");

  const int lock_fd = open((area + ".sqd").c_str(), O_RDWR);
  ASSERT_GE(lock_fd, 0);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  ASSERT_EQ(fcntl(lock_fd, F_SETLK, &fl), 0);
  ProgramResult busy = run_kestran({area});
  close(lock_fd);

  EXPECT_EQ(busy.out, kBanner + pass_output(area, "Link", 0, 5));
  EXPECT_EQ(busy.err, "\nWARNING: (" + area + ") Open MSG failure. (1)\n"
                      "\nWARNING: (" + area + ") Area locked by another program: 4 more updates given up.\n  Another program held the area's lock for the whole wait of 5 seconds.\n");
  EXPECT_EQ(read_file(area + ".sqd"), sqd);

  EXPECT_EQ(run_kestran({area}).out, kBanner + pass_output(area, "Link", 5, 5));
  EXPECT_EQ(read_file(area + ".sqd"), read_file(reference + ".sqd"));
}

// A read-only area, run by a user who may not write it: one failure line
// and one line for the rest, instead of one line per changed message.
TEST_F(WriteFailureRun, ReadOnlyAreaGivesUpItsUpdatesAtOnce) {
  make(two_threads());
  const std::string sqd = read_file(area + ".sqd");
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(chmod((area + ".sqd").c_str(), 0444), 0);
  ASSERT_EQ(chmod((area + ".sqi").c_str(), 0444), 0);

  ProgramResult r;
  if (!run_kestran_unprivileged({area}, &r)) GTEST_SKIP() << "cannot run the binary as an unprivileged user";
  EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", 0, 5));
  EXPECT_EQ(r.err, "\nWARNING: (" + area + ") Open MSG failure. (1)\n"
                   "\nWARNING: (" + area + ") Area cannot be written: 4 more updates given up.\n  Permission denied\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(area + ".sqd"), sqd);
}

// The lists that update opens need cannot be allocated (every allocation of
// the size of one of them fails: the bit a message that says which frames may
// be updated; they are made before the first update): the failure is
// reported once, as out of memory, and the area's other updates are given
// up with it instead of each failing as "Open MSG failure".
TEST_F(WriteFailureRun, UpdateMemoryThatCannotBeHadIsReportedOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator cannot be replaced by a preload library";
#endif
  constexpr unsigned kMessages = 4001;  // a bit a message: 501 bytes, a size nothing else asks for
  std::vector<AreaMessage> msgs = {message(1)};
  for (unsigned m = 2; m <= kMessages; ++m) msgs.push_back(message(m, m - 1));
  make(msgs);
  const std::string sqd = read_file(area + ".sqd");

  ProgramResult r;
  {
    ScopedEnv preload("LD_PRELOAD", FAIL_ALLOC_SHIM);
    ScopedEnv which("KESTRAN_TEST_FAIL_MALLOC", std::to_string(kMessages / 8 + 1));
    r = run_kestran({area});
  }
  EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", 0, int(kMessages)));
  EXPECT_EQ(r.err, "\nERROR: (" + area + ") Out of memmory.\n"
                   "\nWARNING: (" + area + ") Out of memory: " + std::to_string(kMessages - 1) +
                       " more updates given up.\n");
  EXPECT_EQ(read_file(area + ".sqd"), sqd);
}

// A file system without working locks (a network mount, say): every lock
// request fails with an error other than "held by another program". It is
// reported once with its cause, the area's updates are given up with one
// line, and nothing is written; a run where locks work again links it all.
TEST_F(WriteFailureRun, LocksThatTheFileSystemRefusesAreReportedOnce) {
  struct Case {
    const char* errno_name;
    const char* cause;
  };
  for (const Case& c : {Case{"ENOLCK", "No locks available"}, Case{"EINVAL", "Invalid argument"},
                        Case{"EBADF", "Bad file descriptor"}}) {
    SCOPED_TRACE(c.errno_name);
    make(two_threads());
    ASSERT_EQ(run_kestran({reference}).out, kBanner + pass_output(reference, "Link", 5, 5));
    const std::string sqd = read_file(area + ".sqd");
    ProgramResult r;
    {
      ScopedEnv preload("LD_PRELOAD", FAIL_LOCK_SHIM);
      ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0");
      ScopedEnv which("KESTRAN_TEST_FAIL_LOCK", c.errno_name);
      r = run_kestran({area});
    }
    EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", 0, 5));
    EXPECT_EQ(r.err, "\nERROR: (" + area + ") Area lock failure: " + c.cause + ".\n"
                     "\nWARNING: (" + area + ") Area cannot be locked: 4 more updates given up.\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(area + ".sqd"), sqd);
    EXPECT_EQ(run_kestran({area}).out, kBanner + pass_output(area, "Link", 5, 5));
    EXPECT_EQ(read_file(area + ".sqd"), read_file(reference + ".sqd"));
  }
}

}  // namespace
