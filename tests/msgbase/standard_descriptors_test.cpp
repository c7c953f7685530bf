// The layer keeps no area file on descriptors 0 to 2: a program started with
// a standard stream closed would otherwise print into the area.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "msgbase/msgbase.h"
#include "msgbase/area_file.h"
#include "squish_fixture.h"
#include "support/temp_dir.h"

namespace {

// Closes descriptors 0..2 for the life of the holder and puts them back after.
struct StandardDescriptorsClosed {
  int saved[3];
  StandardDescriptorsClosed() {
    for (int fd = 0; fd < 3; ++fd) {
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

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(StandardDescriptors, AreaFilesAreNeverKeptOnThem) {
  TempDir dir;
  const std::string area = dir / "echo";
  ASSERT_TRUE(make_area(area, three_messages()));
  const AreaSnapshot before = snapshot(area);
  const ApiInit init = kDefaultApiInit;
  ASSERT_EQ(api_open(&init), 0);

  int data_fd = -1, index_fd = -1;
  bool low_taken = false;
  AreaHandle* a = nullptr;
  int16_t closed = -1;
  {
    StandardDescriptorsClosed guard;
    data_fd = open_regular_file((area + ".sqd").c_str(), true);
    index_fd = open_regular_file((area + ".sqi").c_str(), false);
    a = area_open(area.c_str(), kAreaOpenWord0, kSquishAreaType);
    // A write to descriptors 0..2 now would land in whatever holds them.
    low_taken = is_open(0) || is_open(1) || is_open(2);
    if (a) closed = area_close(a);
    if (data_fd >= 0) close(data_fd);
    if (index_fd >= 0) close(index_fd);
  }
  EXPECT_GE(data_fd, 3);
  EXPECT_GE(index_fd, 3);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(closed, 0);
  EXPECT_FALSE(low_taken);
  EXPECT_EQ(api_close(), 0);
  const AreaSnapshot after = snapshot(area);
  EXPECT_EQ(after.sqd, before.sqd);
  EXPECT_EQ(after.sqi, before.sqi);
}

}  // namespace
