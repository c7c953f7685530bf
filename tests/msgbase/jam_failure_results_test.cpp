// Results of the JAM side's calls when they are misused or cannot work, and
// the descriptors its files are kept on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "jam_fixture.h"
#include "msgbase/jam_links.h"
#include "msgbase/msgbase.h"
#include "support/temp_dir.h"
#include "tools/area_writer.h"

namespace {

// The FIFO, directory and missing-index cases borrow real files from the working area, so the flaw
// each is named for is what the open has to refuse.
TEST(JamFailureResults, AreaOpen) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, jam_five_messages()));
  const std::string squish = dir / "squish";
  std::string err;
  ASSERT_TRUE(write_area(squish, {AreaMessage{}}, &err)) << err;
  const std::string fifo = dir / "fifo";
  // A blocking read-only open of a FIFO waits for a writer, and none comes here, so such an open
  // would hang the test instead of returning null.
  ASSERT_EQ(mkfifo((fifo + ".jhr").c_str(), 0644), 0);
  ASSERT_TRUE(write_file(fifo + ".jdx", read_file(base + ".jdx")));
  const std::string no_index = dir / "no_index";
  ASSERT_TRUE(write_file(no_index + ".jhr", read_file(base + ".jhr")));
  const std::string dir_jhr = dir / "dir";
  ASSERT_EQ(mkdir((dir_jhr + ".jhr").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(dir_jhr + ".jdx", read_file(base + ".jdx")));
  const std::string with_ext = base + ".jhr";
  struct Case {
    const char* name;
    const char* path;
    uint16_t word0;
    bool opens;
  };
  // The table holds bare pointers into the strings above, which must outlive the loop.
  const Case cases[] = {
      {"the area", base.c_str(), kAreaOpenWord0, true},
      {"the area for a dry run", base.c_str(), kAreaOpenDryRun, true},
      {"first word 2", base.c_str(), 2, false},
      {"null path", nullptr, kAreaOpenWord0, false},
      {"a Squish area", squish.c_str(), kAreaOpenWord0, false},
      {"a FIFO for the header file", fifo.c_str(), kAreaOpenWord0, false},
      {"a directory for the header file", dir_jhr.c_str(), kAreaOpenWord0, false},
      {"no index", no_index.c_str(), kAreaOpenWord0, false},
      {"path with the extension", with_ext.c_str(), kAreaOpenWord0, false},
      {"empty path", "", kAreaOpenWord0, false},
  };
  for (const Case& c : cases) {
    AreaHandle* area = area_open(c.path, c.word0, kJamAreaType);
    EXPECT_EQ(area != nullptr, c.opens) << c.name;
    if (area) {
      EXPECT_EQ(area_close(area), 0) << c.name;
    }
  }
  EXPECT_EQ(area_type_of(base.c_str()), kJamAreaType);
}

TEST(JamFailureResults, MessageOpen) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, jam_five_messages()));
  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  struct Case {
    const char* name;
    uint16_t mode;
    uint32_t n;
  };
  // One argument is bad per case: message 1 is live, so the first three can fail only on the mode,
  // and the last three use valid modes. With five records, 6 is the first number past the end; 0
  // and 0xFFFFFFFF catch a range check that wraps when it subtracts or adds 1.
  const Case cases[] = {
      {"mode 0", 0, 1},
      {"mode 4", 4, 1},
      {"mode 0xFFFF", 0xFFFF, 1},
      {"message 0", kOpenRead, 0},
      {"message count + 1", kOpenReread, 6},
      {"message 0xFFFFFFFF", kOpenUpdate, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_open(area, c.mode, c.n), nullptr) << c.name;
    // A number outside the index counts as refused, unlike an empty or deleted record inside it,
    // which gives kOpenNoMessage.
    EXPECT_EQ(update_failure(area), kUpdateRefused) << c.name;
  }
  for (uint32_t n : {0u, 6u, 0xFFFFFFFFu}) EXPECT_EQ(message_uid(area, n), 0u) << n;
  // At most one message open at a time, in any mode.
  for (uint16_t first : {kOpenRead, kOpenReread, kOpenUpdate}) {
    // Must be closed again before the next round, whose own open would otherwise be refused.
    MessageHandle* msg = message_open(area, first, 1);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(message_open(area, kOpenRead, 2), nullptr);
    EXPECT_EQ(message_open(area, kOpenUpdate, 1), nullptr);
    EXPECT_EQ(area_lock(area, 1, 1), -1);
    EXPECT_EQ(message_close(msg), 0);
  }
  EXPECT_EQ(area_close(area), 0);
}

TEST(JamFailureResults, ReadWriteAndClose) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, jam_five_messages()));
  // Taken before the area is opened, and its counterpart after the close, because closing any
  // descriptor of a file drops this process's record locks on it.
  const JamSnapshot before = jam_snapshot(base);
  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  MessageHeader h;
  char ctrl[8];
  char text[8];
  char buf[32];
  for (uint16_t mode : {kOpenRead, kOpenReread, kOpenUpdate}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    MessageHandle* msg = message_open(area, mode, 2);
    ASSERT_NE(msg, nullptr);
    // A good read comes first so that h holds the message's real header, and the writes below are
    // refused for the argument under test, not for garbage in h.
    ASSERT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
    EXPECT_NE(message_read(msg, &h, 1, 0, nullptr, sizeof ctrl, ctrl), 0) << "text offset";
    EXPECT_NE(message_read(msg, &h, 0, sizeof text, text, 0, nullptr), 0) << "text";
    EXPECT_NE(message_read(msg, &h, 0, 0, nullptr, 10, nullptr), 0) << "control length without buffer";
    EXPECT_NE(message_write(msg, 1, &h, nullptr, 0, 0, 0, nullptr), 0) << "append";
    EXPECT_NE(message_write(msg, 0, nullptr, nullptr, 0, 0, 0, nullptr), 0) << "null header";
    EXPECT_NE(message_write(msg, 0, &h, "x", 1, 1, 0, nullptr), 0) << "text";
    EXPECT_NE(message_write(msg, 0, &h, nullptr, 0, 0, 2, "\x01X"), 0) << "control";
    EXPECT_EQ(message_subfield(msg, kJamMsgidSubfield, nullptr, 5), -1) << "null buffer with a length";
    // On an update handle this same call is a valid header write, so it is tried on the two read
    // modes only; there it would change the file compared at the end.
    if (mode != kOpenUpdate) {
      EXPECT_NE(message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0) << "write on a read handle";
    }
    EXPECT_EQ(message_close(msg), 0);
    EXPECT_EQ(message_close(msg), -1) << "double close";
    EXPECT_NE(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0) << "read after close";
    EXPECT_NE(message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0) << "write after close";
    // Filled beforehand so that the empty string afterwards proves the failing call itself
    // terminated the buffer.
    std::strcpy(buf, "x");
    EXPECT_EQ(message_subfield(msg, kJamMsgidSubfield, buf, sizeof buf), -1) << "subfield after close";
    EXPECT_STREQ(buf, "");
  }
  EXPECT_EQ(area_unlock(area), -1) << "no batch held";
  EXPECT_EQ(area_close(area), 0);
  const JamSnapshot after = jam_snapshot(base);
  // Equality covers mod_counter too: an update open that writes nothing must not raise it.
  EXPECT_EQ(after.jhr, before.jhr);
  EXPECT_EQ(after.jdx, before.jdx);
}

// Closes descriptors 0..2 for the life of the holder and puts them back after.
struct StandardDescriptorsClosed {
  int saved[3];
  StandardDescriptorsClosed() {
    for (int fd = 0; fd < 3; ++fd) {
      // The copy gets number 10 or higher, which leaves 0 to 2 free for the next open. If fd was
      // already closed, -1 is saved, and the dup2 and close in the destructor fail without effect.
      saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
      close(fd);
    }
  }
  ~StandardDescriptorsClosed() {
    for (int fd = 0; fd < 3; ++fd) {
      dup2(saved[fd], fd);
      close(saved[fd]);
    }
  }
};

// A program started with its standard streams closed must not print into
// the area: neither JAM file is kept on descriptors 0 to 2.
TEST(JamFailureResults, AreaFilesAreNeverKeptOnTheStandardDescriptors) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, jam_five_messages()));
  // These start at their failing values, so a step that is skipped cannot pass.
  bool low_taken = true;
  AreaHandle* area = nullptr;
  int16_t closed = -1;
  {
    // No expectation runs inside this block, since a failure message would have no stream to go
    // to; results are carried out in variables and checked once the descriptors are back.
    StandardDescriptorsClosed guard;
    area = open_jam(base);
    // POSIX hands out the lowest free descriptor, so a plain open would land on 0. F_GETFD gives
    // -1 for a closed descriptor, so all three must give -1 while the area is open.
    low_taken = fcntl(0, F_GETFD) != -1 || fcntl(1, F_GETFD) != -1 || fcntl(2, F_GETFD) != -1;
    if (area) closed = area_close(area);
  }
  EXPECT_NE(area, nullptr);
  EXPECT_EQ(closed, 0);
  EXPECT_FALSE(low_taken);
}

}  // namespace
