// Results of the layer's calls when they are misused or cannot work.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "squish_fixture.h"
#include "support/temp_dir.h"

namespace {

// The expected results depend on the order of the calls: api_close answers 0 only after an
// api_open that succeeded, so each good open here is followed by one close, and a second close
// answers -1 again. The test leaves the layer closed.
TEST(FailureResults, ApiOpenAndClose) {
  const ApiInit init = kDefaultApiInit;
  const ApiInit other = {{1, 1, 1}};
  // The result goes unchecked because it depends on the state earlier tests in the process left
  // behind.
  api_close();  // start from a deinitialised layer whatever ran before
  EXPECT_EQ(api_close(), -1);
  EXPECT_EQ(api_open(nullptr), -1);
  EXPECT_EQ(api_close(), -1);  // a failed open initialises nothing
  EXPECT_EQ(api_open(&init), 0);
  EXPECT_EQ(api_close(), 0);
  EXPECT_EQ(api_close(), -1);
  EXPECT_EQ(api_open(&other), 0);  // the words select nothing in this layer
  EXPECT_EQ(api_close(), 0);
}

TEST(FailureResults, AreaOpen) {
  TempDir dir;
  std::string base = dir / "area";
  ASSERT_TRUE(make_area(base, three_messages()));
  struct Case {
    const char* name;
    const char* path;
    uint16_t type;
  };
  // These strings are named variables because the table keeps only their c_str() pointers; a
  // temporary would be gone before the loop reads them.
  const std::string sqd_name = base + ".sqd";
  const std::string missing = dir / "missing";
  // Each row spoils one argument of an otherwise good call, so a refusal can be put down to that
  // argument. The row with the extension names a file that exists, but the layer adds its own
  // suffix and so looks for area.sqd.sqd.
  const Case cases[] = {
      {"null path", nullptr, kSquishAreaType},
      {"type 0", base.c_str(), 0},
      {"type 1", base.c_str(), 1},
      {"type 3", base.c_str(), 3},
      {"missing area", missing.c_str(), kSquishAreaType},
      {"path with the extension", sqd_name.c_str(), kSquishAreaType},
      {"empty path", "", kSquishAreaType},
  };
  for (const Case& c : cases) EXPECT_EQ(area_open(c.path, kAreaOpenWord0, c.type), nullptr) << c.name;
  // A null area gets each call's own failure value: -1 for a count, 0 for a unique id, nonzero for
  // a close.
  EXPECT_EQ(message_count(nullptr), -1);
  EXPECT_EQ(message_uid(nullptr, 1), 0u);
  EXPECT_NE(area_close(nullptr), 0);
}

TEST(FailureResults, MessageOpen) {
  TempDir dir;
  std::string base = dir / "area";
  ASSERT_TRUE(make_area(base, three_messages()));
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  struct Case {
    const char* name;
    AreaHandle* area;
    uint16_t mode;
    uint32_t n;
  };
  // The area holds messages 1 to 3, so 0 and 4 are the nearest numbers outside it. 0xFFFFFFFF is
  // -1 when taken as signed, which a signed comparison with the count would let through.
  const Case cases[] = {
      {"null area", nullptr, kOpenRead, 1},
      {"mode 0", area, 0, 1},
      {"mode 4", area, 4, 1},
      {"mode 5", area, 5, 1},
      {"mode 0xFFFF", area, 0xFFFF, 1},
      {"message 0", area, kOpenRead, 0},
      {"message count + 1", area, kOpenRead, 4},
      {"message 0xFFFFFFFF", area, kOpenUpdate, 0xFFFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(message_open(c.area, c.mode, c.n), nullptr) << c.name;
  for (uint32_t n : {0u, 4u, 0xFFFFFFFFu}) EXPECT_EQ(message_uid(area, n), 0u) << n;

  // At most one message open at a time, in either mode.
  for (uint16_t first : {kOpenRead, kOpenReread, kOpenUpdate}) {
    MessageHandle* msg = message_open(area, first, 1);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(message_open(area, kOpenRead, 2), nullptr);
    EXPECT_EQ(message_open(area, kOpenUpdate, 1), nullptr);
    // Status 0 shows that the two refused opens left the first handle intact. Without this close
    // the next mode's open would be refused as well.
    EXPECT_EQ(message_close(msg), 0);
  }
  EXPECT_EQ(area_close(area), 0);
}

TEST(FailureResults, ReadWriteAndClose) {
  TempDir dir;
  std::string base = dir / "area";
  ASSERT_TRUE(make_area(base, three_messages()));
  AreaSnapshot before = snapshot(base);
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  // The write rows below store only the address of h; its contents come from the first good read
  // of each round.
  MessageHeader h;
  char ctrl[kControlBufferSize];
  char text[16];

  struct ReadCase {
    const char* name;
    uint32_t offset;
    uint32_t text_len;
    char* text;
    uint32_t ctrl_len;
    char* ctrl;
  };
  // The first four rows each ask for message text in some form, which this call refuses; the last
  // asks for 10 control bytes with nowhere to put them.
  const ReadCase reads[] = {
      {"text offset", 1, 0, nullptr, sizeof ctrl, ctrl},
      {"text length", 0, 16, nullptr, sizeof ctrl, ctrl},
      {"text buffer", 0, 0, text, sizeof ctrl, ctrl},
      {"text buffer and length", 0, 16, text, 0, nullptr},
      {"control length without buffer", 0, 0, nullptr, 10, nullptr},
  };
  struct WriteCase {
    const char* name;
    uint16_t append;
    const MessageHeader* header;
    const char* text;
    uint32_t text_len;
    uint32_t total_len;
    uint32_t ctrl_len;
    const char* ctrl;
  };
  // The accepted call is append 0, a header, and null or 0 for everything else. Each row departs
  // from it in one argument.
  const WriteCase writes[] = {
      {"null header", 0, nullptr, nullptr, 0, 0, 0, nullptr},
      {"append", 1, &h, nullptr, 0, 0, 0, nullptr},
      {"text buffer", 0, &h, "x", 0, 0, 0, nullptr},
      {"text length", 0, &h, nullptr, 1, 0, 0, nullptr},
      {"total length", 0, &h, nullptr, 0, 300, 0, nullptr},
      {"control length", 0, &h, nullptr, 0, 0, 5, nullptr},
      {"control buffer", 0, &h, nullptr, 0, 0, 0, "\x01X"},
  };

  // On the read handle the mode alone is reason enough to refuse a write, so it is the update
  // round that shows each write row refused for its own argument.
  for (uint16_t mode : {kOpenRead, kOpenUpdate}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    MessageHandle* msg = message_open(area, mode, 2);
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
    for (const ReadCase& r : reads)
      EXPECT_NE(message_read(msg, &h, r.offset, r.text_len, r.text, r.ctrl_len, r.ctrl), 0) << r.name;
    for (const WriteCase& w : writes)
      EXPECT_NE(message_write(msg, w.append, w.header, w.text, w.text_len, w.total_len, w.ctrl_len, w.ctrl), 0)
          << w.name;
    if (mode == kOpenRead) {
      EXPECT_NE(message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0) << "write on a read handle";
    }
    // From here msg is a closed handle, passed on purpose to the next three calls. They run before
    // the next round's open, while no message is open.
    EXPECT_EQ(message_close(msg), 0);
    EXPECT_EQ(message_close(msg), -1) << "double close";
    EXPECT_NE(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0) << "read after close";
    EXPECT_NE(message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0) << "write after close";
  }
  EXPECT_NE(message_read(nullptr, &h, 0, 0, nullptr, sizeof ctrl, ctrl), 0);
  EXPECT_NE(message_write(nullptr, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(message_close(nullptr), -1);
  EXPECT_EQ(area_close(area), 0);

  // Taken after the area is closed, so a write delayed until a close would show too.
  AreaSnapshot after = snapshot(base);
  EXPECT_EQ(after.sqd, before.sqd);
  EXPECT_EQ(after.sqi, before.sqi);
}

// A header-only read leaves the control buffer alone; a control-only read
// needs no header buffer.
TEST(FailureResults, HeaderAndControlAreIndependent) {
  TempDir dir;
  std::string base = dir / "area";
  ASSERT_TRUE(make_area(base, three_messages()));
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  MessageHandle* msg = message_open(area, kOpenRead, 1);
  ASSERT_NE(msg, nullptr);
  char ctrl[8] = "unused";
  MessageHeader h;
  // The length decides, not the pointer: with length 0 the buffer is accepted and left untouched.
  EXPECT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, ctrl), 0);
  EXPECT_STREQ(ctrl, "unused");
  EXPECT_EQ(message_read(msg, nullptr, 0, 0, nullptr, sizeof ctrl, ctrl), 0);
  // The 8-byte buffer takes 7 characters, the \x01 byte and "MSGID:", plus the terminating zero,
  // so longer control information is cut to fit and still ends as a string.
  EXPECT_STREQ(ctrl, "\x01MSGID:");
  EXPECT_EQ(message_close(msg), 0);
  EXPECT_EQ(area_close(area), 0);
}

// Files the user may only read: the area opens and reads, every update open
// fails at once (no write lock on a read-only descriptor), nothing changes.
// Root may write anything, so then the checks run as "nobody" in a child.
TEST(FailureResults, ReadOnlyAreaReadsButRefusesUpdates) {
  TempDir dir;
  std::string base = dir / "area";
  ASSERT_TRUE(make_area(base, three_messages()));
  AreaSnapshot before = snapshot(base);
  // The child may run as another user, who must be able to enter the directory; otherwise the open
  // would fail on the path and not test the file modes.
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(chmod((base + ".sqd").c_str(), 0444), 0);
  ASSERT_EQ(chmod((base + ".sqi").c_str(), 0444), 0);
  // The privileges are dropped in a child because the parent still needs its own afterwards. The
  // child reports by exit code, since a failed expectation there would not reach the parent's test
  // result, and _exit skips the cleanup that belongs to the parent.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: after setuid the process no longer has the right to change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
    if (!area) _exit(11);
    if (message_count(area) != 3) _exit(12);
    for (uint32_t n = 1; n <= 3; ++n) {
      MessageHandle* msg = message_open(area, kOpenRead, n);
      MessageHeader h;
      // The close has to come before the update open below, which would otherwise be refused
      // because a message is still open, not because the files are read-only.
      if (!msg || message_read(msg, &h, 0, 0, nullptr, 0, nullptr) != 0 || message_close(msg) != 0) _exit(13);
      if (message_open(area, kOpenUpdate, n) != nullptr) _exit(14);
    }
    _exit(area_close(area) == 0 ? 0 : 15);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit code, so this is checked before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 open, 12 count, 13 read, 14 update opened, 15 close";
  AreaSnapshot after = snapshot(base);
  EXPECT_EQ(after.sqd, before.sqd);
  EXPECT_EQ(after.sqi, before.sqi);
}

}  // namespace
