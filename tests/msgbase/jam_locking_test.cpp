// Sharing a JAM area with other programs: the write lock on byte 0 of the
// .jhr, a lock held by another process, a lock request that the file
// system refuses, an interrupted wait, a dry run and files that may only be
// read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "jam_fixture.h"
#include "msgbase/jam_links.h"
#include "msgbase/msgbase.h"
#include "msgbase/squish_links.h"
#include "squish_fixture.h"  // start_lock_holder, probe_lock
#include "support/msgbase_syscall_faults.h"
#include "support/temp_dir.h"

namespace {

// Opens message n for update, writes its header back with reply_to `to`, closes it.
bool write_reply_to(AreaHandle* area, uint32_t n, uint32_t to) {
  MessageHandle* msg = message_open(area, kOpenUpdate, n);
  if (!msg) return false;
  MessageHeader h;
  bool ok = message_read(msg, &h, 0, 0, nullptr, 0, nullptr) == 0;
  set_jam_reply_to(h, to);
  ok = ok && message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr) == 0;
  return message_close(msg) == 0 && ok;
}

TEST(JamLocking, ReadsWorkAndUpdatesFailWhileAnotherProcessHoldsTheLock) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, jam_five_messages()));
  const JamSnapshot before = jam_snapshot(base);
  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  LockHolder holder;
  ASSERT_TRUE(start_lock_holder(base + ".jhr", -1, &holder));
  for (uint32_t n : {1u, 2u, 5u}) {
    for (uint16_t mode : {kOpenRead, kOpenReread}) {
      MessageHandle* msg = message_open(area, mode, n);
      ASSERT_NE(msg, nullptr) << n;
      EXPECT_EQ(message_close(msg), 0);
    }
  }
  EXPECT_EQ(message_open(area, kOpenUpdate, 2), nullptr);  // after the bounded wait
  EXPECT_EQ(update_failure(area), kUpdateBusy);
  EXPECT_EQ(area_lock(area, 1, 5), -1);  // a batch's lock waits the same way
  EXPECT_EQ(update_failure(area), kUpdateBusy);
  EXPECT_EQ(update_errno(area), 0);
  stop_lock_holder(&holder);
  EXPECT_TRUE(write_reply_to(area, 2, 1));
  EXPECT_EQ(area_close(area), 0);
  const JamSnapshot after = jam_snapshot(base);
  EXPECT_EQ(diff_outside_jam_links(before.jhr, after.jhr, before.jdx), "");
  EXPECT_EQ(jam_mod_counter(after.jhr), 1u);
}

// The lock as other programs see it: byte 0 of the .jhr, length 1,
// exclusive, held only between an update open and its close or between
// area_lock and area_unlock, never by reads, and released by a failed
// update open and by closing the area.
TEST(JamLocking, ByteZeroOfTheHeaderFileIsHeldOnlyForUpdates) {
  TempDir dir;
  const std::string base = dir / "area";
  const std::string jhr = base + ".jhr";
  ASSERT_TRUE(make_jam(base, jam_five_messages()));
  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  MessageHandle* msg = message_open(area, kOpenRead, 1);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(probe_lock(jhr, 0).type, F_UNLCK);
  EXPECT_EQ(message_close(msg), 0);

  msg = message_open(area, kOpenUpdate, 1);
  ASSERT_NE(msg, nullptr);
  const LockView held = probe_lock(jhr, 0);
  EXPECT_EQ(held.type, F_WRLCK);
  EXPECT_EQ(held.start, 0);
  EXPECT_EQ(held.len, 1);
  EXPECT_EQ(held.pid, getpid());
  EXPECT_EQ(probe_lock(base + ".jdx", 0).type, F_UNLCK);
  EXPECT_EQ(message_close(msg), 0);
  EXPECT_EQ(probe_lock(jhr, 0).type, F_UNLCK);

  EXPECT_EQ(area_lock(area, 0, 1), -1);
  EXPECT_EQ(area_lock(area, 3, 2), -1);
  EXPECT_EQ(area_lock(area, 1, 6), -1);
  EXPECT_EQ(probe_lock(jhr, 0).type, F_UNLCK);
  ASSERT_EQ(area_lock(area, 1, 5), 0);
  EXPECT_EQ(area_lock(area, 1, 5), -1);  // already held
  for (uint32_t n : {1u, 2u, 5u}) {
    msg = message_open(area, kOpenUpdate, n);
    ASSERT_NE(msg, nullptr) << n;
    EXPECT_EQ(area_unlock(area), -1);  // not while a message is open
    EXPECT_EQ(message_close(msg), 0);
    EXPECT_EQ(probe_lock(jhr, 0).type, F_WRLCK) << n;
  }
  EXPECT_EQ(message_open(area, kOpenUpdate, 3), nullptr);  // a refused open keeps the batch's lock
  EXPECT_EQ(probe_lock(jhr, 0).type, F_WRLCK);
  EXPECT_EQ(area_unlock(area), 0);
  EXPECT_EQ(probe_lock(jhr, 0).type, F_UNLCK);
  EXPECT_EQ(area_unlock(area), -1);

  // A failed update open of its own lets go of the lock again.
  JamSnapshot files = jam_snapshot(base);
  put32(files.jhr, jam_record_offset(files.jdx, 2) + 48, 77);
  ASSERT_TRUE(jam_restore(base, files));
  EXPECT_EQ(message_open(area, kOpenUpdate, 2), nullptr);
  EXPECT_EQ(update_failure(area), kUpdateRefused);
  EXPECT_EQ(probe_lock(jhr, 0).type, F_UNLCK);

  // Closing the area with an update or a batch still open releases the lock as well.
  msg = message_open(area, kOpenUpdate, 5);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(area_close(area), 0);
  EXPECT_EQ(probe_lock(jhr, 0).type, F_UNLCK);
  area = open_jam(base);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area_lock(area, 5, 5), 0);
  EXPECT_EQ(area_close(area), 0);
  EXPECT_EQ(probe_lock(jhr, 0).type, F_UNLCK);
  EXPECT_EQ(jam_snapshot(base).jhr, files.jhr);
}

// A lock request that fails for another reason than a holder (a file
// system without locks) fails at once with kUpdateNoLocks and its errno,
// for update opens and batches alike; nothing stays locked or written.
TEST(JamLocking, ALockRequestTheFileSystemRefusesIsNoLocksWithItsErrno) {
  for (const SysFault fault : {SysFault::kEnolck, SysFault::kEinval}) {
    SCOPED_TRACE(sys_fault_name(fault));
    const int err = fault == SysFault::kEnolck ? ENOLCK : EINVAL;
    TempDir dir;
    const std::string base = dir / "area";
    ASSERT_TRUE(make_jam(base, jam_five_messages()));
    const JamSnapshot before = jam_snapshot(base);
    AreaHandle* area = open_jam(base);
    ASSERT_NE(area, nullptr);
    sys_faults_arm(fault, 1);
    EXPECT_EQ(message_open(area, kOpenUpdate, 2), nullptr);
    EXPECT_NE(sys_fault_fired(), nullptr);
    EXPECT_EQ(update_failure(area), kUpdateNoLocks);
    EXPECT_EQ(update_errno(area), err);
    sys_faults_arm(fault, 1);
    EXPECT_EQ(area_lock(area, 1, 5), -1);
    EXPECT_NE(sys_fault_fired(), nullptr);
    EXPECT_EQ(update_failure(area), kUpdateNoLocks);
    EXPECT_EQ(update_errno(area), err);
    sys_faults_disarm();
    EXPECT_EQ(probe_lock(base + ".jhr", 0).type, F_UNLCK);
    // Another kind of failure leaves no errno behind.
    EXPECT_EQ(message_open(area, kOpenUpdate, 3), nullptr);
    EXPECT_EQ(update_failure(area), kUpdateRefused);
    EXPECT_EQ(update_errno(area), 0);
    EXPECT_EQ(area_close(area), 0);
    EXPECT_EQ(jam_snapshot(base).jhr, before.jhr);
  }
}

// A dry run makes every check of an update but takes no lock, waits for
// none (another process holds it throughout) and writes nothing.
TEST(JamLocking, ADryRunTakesNoLockAndWritesNothing) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, jam_five_messages()));
  const JamSnapshot before = jam_snapshot(base);
  LockHolder holder;
  ASSERT_TRUE(start_lock_holder(base + ".jhr", -1, &holder));
  AreaHandle* area = open_jam(base, true);
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(write_reply_to(area, 2, 9));
  EXPECT_EQ(message_open(area, kOpenUpdate, 3), nullptr);  // deleted: refused as in a real run
  EXPECT_EQ(update_failure(area), kUpdateRefused);
  ASSERT_EQ(area_lock(area, 1, 5), 0);
  EXPECT_TRUE(write_reply_to(area, 1, 5));
  EXPECT_TRUE(write_reply_to(area, 5, 1));
  EXPECT_EQ(probe_lock(base + ".jhr", 0).pid, holder.pid);
  EXPECT_EQ(area_unlock(area), 0);
  EXPECT_EQ(area_close(area), 0);
  stop_lock_holder(&holder);
  const JamSnapshot after = jam_snapshot(base);
  EXPECT_EQ(after.jhr, before.jhr);
  EXPECT_EQ(after.jdx, before.jdx);
}

// Runs `check` in a child process and returns its exit status (-1 when it did not exit).
int in_child(const std::function<int()>& check) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) _exit(check());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Files the user may only read: the area opens and reads, every update open
// and batch fails at once with kUpdateReadOnly, a dry run still makes its
// checks. Root may write anything, so the checks run as "nobody" in a child.
TEST(JamLocking, AHeaderFileThatMayOnlyBeReadRefusesUpdates) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, jam_five_messages()));
  const JamSnapshot before = jam_snapshot(base);
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  for (const char* ext : {".jhr", ".jdx", ".jdt"}) ASSERT_EQ(chmod((base + ext).c_str(), 0444), 0);
  const int status = in_child([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
    AreaHandle* area = open_jam(base);
    if (!area || message_count(area) != 5) return 11;
    MessageHandle* msg = message_open(area, kOpenRead, 2);
    if (!msg || message_close(msg) != 0) return 12;
    if (message_open(area, kOpenUpdate, 2) || update_failure(area) != kUpdateReadOnly) return 13;
    if (area_lock(area, 1, 5) != -1 || update_failure(area) != kUpdateReadOnly) return 14;
    if (area_close(area) != 0) return 15;
    area = open_jam(base, true);
    if (!area || !write_reply_to(area, 2, 9) || area_close(area) != 0) return 16;
    return 0;
  });
  EXPECT_EQ(status, 0) << "10 setuid, 11 open, 12 read, 13 update, 14 area_lock, 15 close, 16 dry run";
  EXPECT_EQ(jam_snapshot(base).jhr, before.jhr);
}

// area_lock_interrupt ends the lock waits of update opens and batches; its
// flag is never cleared, so the check runs in a child.
TEST(JamLocking, AnInterruptedLockWaitIsInterrupted) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, jam_five_messages()));
  const JamSnapshot before = jam_snapshot(base);
  const int status = in_child([&] {
    AreaHandle* area = open_jam(base);
    if (!area) return 10;
    area_lock_interrupt();
    if (message_open(area, kOpenUpdate, 2) || update_failure(area) != kUpdateInterrupted) return 11;
    if (area_lock(area, 1, 5) != -1 || update_failure(area) != kUpdateInterrupted) return 12;
    MessageHandle* msg = message_open(area, kOpenRead, 2);
    if (!msg || message_close(msg) != 0) return 13;
    return area_close(area) == 0 ? 0 : 14;
  });
  EXPECT_EQ(status, 0) << "10 open, 11 update, 12 area_lock, 13 read, 14 close";
  EXPECT_EQ(jam_snapshot(base).jhr, before.jhr);
}

}  // namespace
