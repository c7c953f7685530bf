// Sharing an area with other programs: the write lock on byte 0 of the .sqd,
// and update opens after another program changed the index.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/squish_format.h"
#include "squish_fixture.h"
#include "support/monotonic_clock.h"
#include "support/temp_dir.h"

namespace {

TEST(Locking, ReadsWorkAndUpdatesFailWhileAnotherProcessHoldsTheLock) {
  TempDir dir;
  std::string base = dir / "area";
  ASSERT_TRUE(make_area(base, three_messages()));
  const AreaSnapshot before = snapshot(base);
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);

  LockHolder holder;
  ASSERT_TRUE(start_lock_holder(base + ".sqd", -1, &holder));
  for (uint32_t n = 1; n <= 3; ++n) {
    MessageHandle* msg = message_open(area, kOpenRead, n);
    ASSERT_NE(msg, nullptr) << n;
    MessageHeader h;
    char ctrl[kControlBufferSize];
    EXPECT_EQ(message_read(msg, &h, 0, 0, nullptr, sizeof ctrl, ctrl), 0);
    EXPECT_EQ(message_close(msg), 0);
  }
  EXPECT_EQ(message_open(area, kOpenUpdate, 2), nullptr);  // after the bounded wait
  EXPECT_EQ(update_failure(area), kUpdateBusy);
  EXPECT_EQ(area_lock(area, 1, 3), -1);  // a batch's lock waits the same way
  EXPECT_EQ(update_failure(area), kUpdateBusy);
  // The failed update left the slot free.
  MessageHandle* msg = message_open(area, kOpenRead, 2);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(message_close(msg), 0);
  stop_lock_holder(&holder);

  msg = message_open(area, kOpenUpdate, 2);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(message_close(msg), 0);
  EXPECT_EQ(area_close(area), 0);
  AreaSnapshot after = snapshot(base);
  EXPECT_EQ(after.sqd, before.sqd);
  EXPECT_EQ(after.sqi, before.sqi);
}

// A lock held for a short moment is waited for, not failed at once, by an
// update open and by a batch's lock: the other process lets go while the
// update open is under way (both read the same monotonic clock), and the
// open then succeeds.
TEST(Locking, UpdateWaitsForALockThatIsReleasedSoon) {
  TempDir dir;
  std::string base = dir / "area";
  ASSERT_TRUE(make_area(base, three_messages()));
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  LockHolder holder;
  ASSERT_TRUE(start_lock_holder(base + ".sqd", 300, &holder));
  const double open_start = now_ms();
  MessageHandle* msg = message_open(area, kOpenUpdate, 1);
  const double open_end = now_ms();
  EXPECT_NE(msg, nullptr);
  double released = 0;
  ASSERT_TRUE(lock_released_at(&holder, &released));
  EXPECT_LT(open_start, released) << "the lock was let go before the open began";
  EXPECT_LT(released, open_end) << "the open ended before the lock was let go";
  EXPECT_EQ(message_close(msg), 0);
  stop_lock_holder(&holder);
  ASSERT_TRUE(start_lock_holder(base + ".sqd", 300, &holder));
  const double lock_start = now_ms();
  EXPECT_EQ(area_lock(area, 1, 3), 0);
  const double lock_end = now_ms();
  ASSERT_TRUE(lock_released_at(&holder, &released));
  EXPECT_LT(lock_start, released) << "the lock was let go before area_lock began";
  EXPECT_LT(released, lock_end) << "area_lock ended before the lock was let go";
  stop_lock_holder(&holder);
  EXPECT_EQ(area_unlock(area), 0);
  EXPECT_EQ(area_close(area), 0);
}

// The layer's lock as other programs see it: byte 0, length 1, exclusive,
// held only between an update open and its close, or between area_lock and
// area_unlock, and never by reads.
TEST(Locking, UpdateHandleHoldsByteZeroUntilClosed) {
  TempDir dir;
  std::string base = dir / "area";
  std::string sqd = base + ".sqd";
  ASSERT_TRUE(make_area(base, three_messages()));
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);

  MessageHandle* msg = message_open(area, kOpenRead, 1);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(probe_lock(sqd, 0).type, F_UNLCK);
  EXPECT_EQ(message_close(msg), 0);

  msg = message_open(area, kOpenUpdate, 1);
  ASSERT_NE(msg, nullptr);
  LockView held = probe_lock(sqd, 0);
  EXPECT_EQ(held.type, F_WRLCK);
  EXPECT_EQ(held.start, 0);
  EXPECT_EQ(held.len, 1);
  EXPECT_EQ(held.pid, getpid());
  EXPECT_EQ(probe_lock(sqd, 1).type, F_UNLCK);
  MessageHeader h;
  ASSERT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
  ASSERT_EQ(message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(probe_lock(sqd, 0).type, F_WRLCK);  // still held until the close
  EXPECT_EQ(message_close(msg), 0);
  EXPECT_EQ(probe_lock(sqd, 0).type, F_UNLCK);

  // A batch: area_lock takes byte 0 once, the update opens and closes inside
  // it neither take nor drop it, and area_unlock drops it.
  EXPECT_EQ(area_lock(area, 0, 1), -1);
  EXPECT_EQ(area_lock(area, 2, 1), -1);
  EXPECT_EQ(area_lock(area, 1, 4), -1);
  EXPECT_EQ(probe_lock(sqd, 0).type, F_UNLCK);
  ASSERT_EQ(area_lock(area, 1, 3), 0);
  EXPECT_EQ(area_lock(area, 1, 3), -1);  // already held
  for (uint32_t n = 1; n <= 3; ++n) {
    msg = message_open(area, kOpenUpdate, n);
    ASSERT_NE(msg, nullptr) << n;
    EXPECT_EQ(area_unlock(area), -1);  // not while a message is open
    ASSERT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
    ASSERT_EQ(message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(message_close(msg), 0);
    EXPECT_EQ(probe_lock(sqd, 0).type, F_WRLCK) << n;
  }
  EXPECT_EQ(area_unlock(area), 0);
  EXPECT_EQ(probe_lock(sqd, 0).type, F_UNLCK);
  EXPECT_EQ(area_unlock(area), -1);

  // Closing the area with an update or a batch still open releases the lock as well.
  msg = message_open(area, kOpenUpdate, 3);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(area_close(area), 0);
  EXPECT_EQ(probe_lock(sqd, 0).type, F_UNLCK);
  area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area_lock(area, 3, 3), 0);
  EXPECT_EQ(area_close(area), 0);
  EXPECT_EQ(probe_lock(sqd, 0).type, F_UNLCK);
}

// An update open that fails after taking the lock lets go of it again.
TEST(Locking, FailedUpdateOpenReleasesTheLock) {
  TempDir dir;
  std::string base = dir / "area";
  std::string sqd = base + ".sqd";
  ASSERT_TRUE(make_area(base, three_messages()));
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  AreaSnapshot files = snapshot(base);
  put32(files.sqd, frame_of(files, 2) + kFhId, 0);  // message 2 damaged after the area was opened
  put32(files.sqi, 2 * 12 + 4, 99);                 // record 3 now holds another unique id
  ASSERT_TRUE(restore(base, files));
  // Message 3's unique id is gone from the index: another program deleted it.
  for (uint32_t n : {2u, 3u}) {
    EXPECT_EQ(message_open(area, kOpenUpdate, n), nullptr) << n;
    EXPECT_EQ(update_failure(area), n == 2 ? kUpdateRefused : kOpenNoMessage) << n;
    EXPECT_EQ(probe_lock(sqd, 0).type, F_UNLCK) << n;
  }
  EXPECT_EQ(area_close(area), 0);
  AreaSnapshot after = snapshot(base);
  EXPECT_EQ(after.sqd, files.sqd);
  EXPECT_EQ(after.sqi, files.sqi);
}

// Another program changes the index after the area was opened. A message
// renumbered by a delete before it is found again by its unique id at the
// same frame and can be updated; a message deleted, moved to another frame
// or given another id is refused. Nothing is written.
TEST(Locking, UpdateOfAMessageRenumberedByAnotherProgramFindsItOrIsRefused) {
  struct Change {
    const char* name;
    std::function<void(AreaSnapshot&)> apply;
    std::vector<uint32_t> updatable;  // messages 1..5 whose update open still succeeds
  };
  const std::vector<Change> changes = {
      {"message 2 deleted: records shifted down",
       [](AreaSnapshot& s) {
         put16(s.sqd, frame_of(s, 2) + kFhFrameType, kFrameFree);
         s.sqi.erase(12, 12);
         put32(s.sqd, kDhNumMsg, 4);
         put32(s.sqd, kDhHighMsg, 4);
       },
       {1, 3, 4, 5}},
      {"messages 1 and 2 purged",
       [](AreaSnapshot& s) {
         s.sqi.erase(0, 24);
         put32(s.sqd, kDhNumMsg, 3);
         put32(s.sqd, kDhHighMsg, 3);
       },
       {3, 4, 5}},
      {"message 5 deleted: nothing shifted",
       [](AreaSnapshot& s) {
         s.sqi.erase(4 * 12, 12);
         put32(s.sqd, kDhNumMsg, 4);
         put32(s.sqd, kDhHighMsg, 4);
       },
       {1, 2, 3, 4}},
      {"message 2 deleted, but the count not yet lowered",
       [](AreaSnapshot& s) { s.sqi.erase(12, 12); },
       {1, 3, 4, 5}},
      {"message 3 moved to another frame",
       [](AreaSnapshot& s) {
         std::string frame = s.sqd.substr(frame_of(s, 3), frame_of(s, 4) - frame_of(s, 3));
         put32(s.sqi, 2 * 12, uint32_t(s.sqd.size()));
         s.sqd += frame;
       },
       {1, 2, 4, 5}},
      {"record 4 given a new unique id at the same frame",
       [](AreaSnapshot& s) { put32(s.sqi, 3 * 12 + 4, 40); },
       {1, 2, 3, 5}},
      {"index emptied", [](AreaSnapshot& s) { s.sqi.clear(); }, {}},
      {"nothing changed", [](AreaSnapshot&) {}, {1, 2, 3, 4, 5}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string base = dir / "area";
    std::vector<AreaMessage> msgs = three_messages();
    msgs.resize(5, msgs[2]);
    ASSERT_TRUE(make_area(base, msgs));
    AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
    ASSERT_NE(area, nullptr);
    AreaSnapshot files = snapshot(base);
    c.apply(files);
    ASSERT_TRUE(restore(base, files));  // in place: the layer's descriptors see it

    // One by one, then all in one batch under one hold of the lock.
    for (const bool batched : {false, true}) {
      SCOPED_TRACE(batched ? "in one batch" : "one by one");
      std::vector<uint32_t> updatable;
      if (batched) {
        ASSERT_EQ(area_lock(area, 1, 5), 0);
      }
      for (uint32_t n = 1; n <= 5; ++n) {
        MessageHandle* msg = message_open(area, kOpenUpdate, n);
        if (!msg) continue;
        updatable.push_back(n);
        MessageHeader h;
        EXPECT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
        EXPECT_EQ(message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
        EXPECT_EQ(message_close(msg), 0);
      }
      if (batched) {
        EXPECT_EQ(area_unlock(area), 0);
      }
      EXPECT_EQ(updatable, c.updatable);
    }
    EXPECT_EQ(area_close(area), 0);
    AreaSnapshot after = snapshot(base);
    EXPECT_EQ(first_difference(files.sqd, after.sqd), -1);
    EXPECT_EQ(first_difference(files.sqi, after.sqi), -1);
  }
}

}  // namespace
