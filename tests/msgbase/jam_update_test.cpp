// Update opens of JAM messages: a write changes the link bytes 24..35 of
// its header and, once per hold of the lock that wrote, mod_counter, and
// nothing else; every update re-reads its record and fixed header under the
// lock, so that another program's change since the area was opened, or
// since a batch began, is seen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "jam_fixture.h"
#include "msgbase/jam_format.h"
#include "msgbase/msgbase.h"
#include "squish_fixture.h"  // probe_lock
#include "support/temp_dir.h"
#include "tools/jam_tosser.h"

namespace {

// Opens message n for update, sets its three links, writes them and closes it.
// Returns true when every call succeeded.
bool update_links(AreaHandle* area, uint32_t n, uint32_t to, uint32_t first, uint32_t next) {
  MessageHandle* msg = message_open(area, kOpenUpdate, n);
  if (!msg) return false;
  MessageHeader h;
  bool ok = message_read(msg, &h, 0, 0, nullptr, 0, nullptr) == 0;
  set_jam_reply_to(h, to);
  set_jam_reply_1st(h, first);
  set_jam_reply_next(h, next);
  ok = ok && message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr) == 0;
  return message_close(msg) == 0 && ok;
}

// The .jhr image `jhr` with the links of the header at `at` set.
void put_links(std::string& jhr, uint32_t at, uint32_t to, uint32_t first, uint32_t next) {
  put32(jhr, at + kJamReplyToOffset, to);
  put32(jhr, at + kJamReply1stOffset, first);
  put32(jhr, at + kJamReplyNextOffset, next);
}

TEST(JamUpdate, OnlyTheLinkBytesAndModCounterChange) {
  TempDir dir;
  const std::string base = dir / "area";
  JamAreaSettings settings;
  settings.base_msg_num = 40;
  settings.mod_counter = 7;
  ASSERT_TRUE(make_jam(base, jam_five_messages(), settings));
  JamSnapshot want = jam_snapshot(base);
  // Reserved bytes that current writers fill with data of their own.
  for (std::size_t i = 24; i < 1024; ++i) want.jhr[i] = char(i * 7);
  ASSERT_TRUE(jam_restore(base, want));
  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  for (uint32_t n : {1u, 2u, 5u}) {
    SCOPED_TRACE("message " + std::to_string(n));
    MessageHandle* msg = message_open(area, kOpenUpdate, n);
    ASSERT_NE(msg, nullptr);
    MessageHeader h;
    ASSERT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
    // Every byte of the caller's copy outside the links changed: none of it may reach the file.
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
      if (i < kJamReplyToOffset || i >= kJamReplyNextOffset + 4) h.bytes[i] ^= 0x5A;
    }
    set_jam_reply_to(h, n * 10 + 1);
    set_jam_reply_1st(h, n * 10 + 2);
    set_jam_reply_next(h, n * 10 + 3);
    ASSERT_EQ(message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
    MessageHeader again;
    ASSERT_EQ(message_read(msg, &again, 0, 0, nullptr, 0, nullptr), 0);  // the handle shows what is stored
    EXPECT_EQ(jam_reply_to(again), n * 10 + 1);
    EXPECT_EQ(jam_reply_next(again), n * 10 + 3);
    EXPECT_TRUE(jam_signature_at(again.bytes));
    EXPECT_EQ(message_close(msg), 0);
    put_links(want.jhr, jam_record_offset(want.jdx, n), n * 10 + 1, n * 10 + 2, n * 10 + 3);
  }
  EXPECT_EQ(area_close(area), 0);
  put32(want.jhr, 8, 7 + 3);
  const JamSnapshot after = jam_snapshot(base);
  EXPECT_EQ(first_difference(after.jhr, want.jhr), -1);
  EXPECT_TRUE(after.jdx == want.jdx) << "index changed";
  EXPECT_TRUE(after.jdt == want.jdt) << "texts changed";
}

// One step of a mod_counter scenario on an open area of five messages.
using Step = std::function<void(AreaHandle*, const std::string& base)>;

struct CounterCase {
  const char* name;
  uint32_t initial;
  std::vector<Step> steps;
  uint32_t final;
};

TEST(JamUpdate, ModCounterCountsEveryHoldThatWroteOnceAndIsReadUnderTheLock) {
  const Step one = [](AreaHandle* a, const std::string&) { EXPECT_TRUE(update_links(a, 1, 0, 2, 0)); };
  const Step open_only = [](AreaHandle* a, const std::string&) {
    MessageHandle* msg = message_open(a, kOpenUpdate, 2);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(message_close(msg), 0);
  };
  const Step batch_of_two = [](AreaHandle* a, const std::string&) {
    ASSERT_EQ(area_lock(a, 1, 5), 0);
    EXPECT_TRUE(update_links(a, 1, 0, 2, 0));
    EXPECT_TRUE(update_links(a, 2, 1, 0, 5));
    EXPECT_EQ(area_unlock(a), 0);
  };
  const Step batch_of_none = [](AreaHandle* a, const std::string&) {
    ASSERT_EQ(area_lock(a, 1, 5), 0);
    EXPECT_EQ(message_open(a, kOpenUpdate, 3), nullptr);  // deleted
    EXPECT_EQ(area_unlock(a), 0);
  };
  const Step refused = [](AreaHandle* a, const std::string&) { EXPECT_FALSE(update_links(a, 4, 0, 0, 0)); };
  const Step set_on_disk = [](AreaHandle*, const std::string& base) {
    std::string raw(4, '\0');
    put32(raw, 0, 500);
    ASSERT_TRUE(write_from_another_process(base + ".jhr", 8, raw));
  };
  const Step close_area_with_batch = [](AreaHandle* a, const std::string&) {
    ASSERT_EQ(area_lock(a, 5, 5), 0);
    EXPECT_TRUE(update_links(a, 5, 1, 0, 0));
  };
  const std::vector<CounterCase> cases = {
      {"one update", 0, {one}, 1},
      {"an update open that wrote nothing", 0, {open_only}, 0},
      {"two updates of their own", 10, {one, one}, 12},
      {"a batch of two", 10, {batch_of_two}, 11},
      {"a batch that wrote nothing", 10, {batch_of_none}, 10},
      {"refused updates", 10, {refused, refused}, 10},
      {"wraps", 0xFFFFFFFFu, {one}, 0},
      {"re-read under the lock", 0, {one, set_on_disk, one}, 501},
      {"re-read under a batch's lock", 0, {batch_of_two, set_on_disk, batch_of_two}, 501},
      {"a batch still held when the area is closed", 3, {close_area_with_batch}, 4},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string base = dir / "area";
    JamAreaSettings settings;
    settings.mod_counter = c.initial;
    ASSERT_TRUE(make_jam(base, jam_five_messages(), settings));
    const JamSnapshot before = jam_snapshot(base);
    AreaHandle* area = open_jam(base);
    ASSERT_NE(area, nullptr);
    for (const Step& s : c.steps) s(area, base);
    EXPECT_EQ(area_close(area), 0);
    const JamSnapshot after = jam_snapshot(base);
    EXPECT_EQ(jam_mod_counter(after.jhr), c.final);
    EXPECT_EQ(diff_outside_jam_links(before.jhr, after.jhr, before.jdx), "");
  }
}

// A read-again open that succeeds.
constexpr int32_t kOpens = -1;

struct ChangeCase {
  const char* name;
  std::function<void(JamSnapshot&)> apply;  // another program's change after the area was opened
  bool updatable;                           // message 2 can still be updated
  int32_t reread_failure;                   // update_failure of a read-again open of 2 (kOpens: it opens)
};

// Another program changes message 2 after the area was opened: its update
// is refused (and nothing written) unless it is still the same live header,
// alone; a moved header is not followed.
TEST(JamUpdate, AHeaderChangedSinceOpenIsRefused) {
  const auto at = [](const JamSnapshot& s, uint32_t n) { return jam_record_offset(s.jdx, n); };
  const std::vector<ChangeCase> cases = {
      {"nothing changed", [](JamSnapshot&) {}, true, kOpens},
      {"its links and times_read rewritten",
       [&](JamSnapshot& s) {
         put32(s.jhr, at(s, 2) + kJamReplyToOffset, 5);
         put32(s.jhr, at(s, 2) + kJhTimesRead, 3);
       },
       true, kOpens},
      {"moved: a new copy at the end, the record pointing at it, the old copy deleted",
       [&](JamSnapshot& s) {
         const uint32_t old = at(s, 2);
         const uint32_t len = kJamHeaderSize + get32(s.jhr, old + kJhSubfieldLen);
         const std::string copy = s.jhr.substr(old, len);
         put32(s.jhr, old + kJhAttribute, kJamAttrDeleted);
         put32(s.jdx, 12, uint32_t(s.jhr.size()));
         s.jhr += copy;
       },
       false, kUpdateRefused},
      {"deleted", [&](JamSnapshot& s) { put32(s.jhr, at(s, 2) + kJhAttribute, kJamAttrDeleted); }, false,
       kOpenNoMessage},
      {"purged: the record emptied",
       [](JamSnapshot& s) {
         put32(s.jdx, 8, 0xFFFFFFFFu);
         put32(s.jdx, 12, 0xFFFFFFFFu);
       },
       false, kOpenNoMessage},
      {"record names header 1", [&](JamSnapshot& s) { put32(s.jdx, 12, at(s, 1)); }, false, kUpdateRefused},
      {"number changed", [&](JamSnapshot& s) { put32(s.jhr, at(s, 2) + kJhMessageNumber, 9); }, false,
       kUpdateRefused},
      {"signature gone", [&](JamSnapshot& s) { s.jhr[at(s, 2)] = 'X'; }, false, kUpdateRefused},
      {"subfield_len past the end of the file",
       [&](JamSnapshot& s) { put32(s.jhr, at(s, 2) + kJhSubfieldLen, uint32_t(s.jhr.size())); }, false,
       kUpdateRefused},
      // Header 1 is damaged now; header 2, judged on its own, is not.
      {"header 1 now reaches into header 2",
       [&](JamSnapshot& s) { put32(s.jhr, at(s, 1) + kJhSubfieldLen, at(s, 2) - at(s, 1) - 76 + 1); }, true,
       kOpens},
  };
  for (const ChangeCase& c : cases) {
    for (const bool batched : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (batched ? ", in a batch" : ", on its own"));
      TempDir dir;
      const std::string base = dir / "area";
      ASSERT_TRUE(make_jam(base, jam_five_messages()));
      AreaHandle* area = open_jam(base);
      ASSERT_NE(area, nullptr);
      JamSnapshot files = jam_snapshot(base);
      c.apply(files);
      ASSERT_TRUE(jam_restore(base, files));  // in place: the layer's descriptors see it
      MessageHandle* again = message_open(area, kOpenReread, 2);
      EXPECT_EQ(again != nullptr, c.reread_failure == kOpens);
      if (again) {
        EXPECT_EQ(message_close(again), 0);
      } else {
        EXPECT_EQ(update_failure(area), c.reread_failure);
      }
      if (batched) {
        ASSERT_EQ(area_lock(area, 1, 5), 0);
      }
      MessageHandle* msg = message_open(area, kOpenUpdate, 2);
      EXPECT_EQ(msg != nullptr, c.updatable);
      if (!msg) {
        EXPECT_EQ(update_failure(area), kUpdateRefused);
        EXPECT_EQ(probe_lock(base + ".jhr", 0).type, batched ? F_WRLCK : F_UNLCK);
      } else {
        MessageHeader h;
        EXPECT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.bytes), kJamHeaderSize),
                  files.jhr.substr(jam_record_offset(files.jdx, 2), kJamHeaderSize));
        EXPECT_EQ(message_close(msg), 0);
      }
      if (batched) {
        EXPECT_EQ(area_unlock(area), 0);
      }
      EXPECT_EQ(area_close(area), 0);
      EXPECT_EQ(first_difference(jam_snapshot(base).jhr, files.jhr), -1);
    }
  }
}

// Another program moves message 2's header after the area was opened (a
// longer copy at the end of .jhr, the record pointed at it, the old copy
// marked deleted) and deletes message 1: a read open, in order or not,
// finds message 2 where its record names it now, and message 1 gone. Only
// read opens follow the record: a read-again open and an update open of
// message 2 are refused, and nothing is written.
TEST(JamUpdate, AHeaderMovedSinceOpenIsReadWhereItsRecordNamesItNow) {
  for (const bool in_order : {true, false}) {
    SCOPED_TRACE(in_order ? "read in order" : "read out of order");
    TempDir dir;
    const std::string base = dir / "area";
    ASSERT_TRUE(make_jam(base, jam_five_messages()));
    AreaHandle* area = open_jam(base);
    ASSERT_NE(area, nullptr);
    JamTosserArea other;
    ASSERT_TRUE(jam_tosser_open(base, &other));
    ASSERT_EQ(jam_tosser_move(other, 2, JamSubfieldValue{kJamSubTzutc, "0300"}), JamTosserResult::kDone);
    ASSERT_EQ(jam_tosser_delete(other, 1), JamTosserResult::kDone);
    jam_tosser_close(&other);
    const JamSnapshot files = jam_snapshot(base);
    const uint32_t moved_to = jam_record_offset(files.jdx, 2);

    const std::vector<uint32_t> order = in_order ? std::vector<uint32_t>{1, 2, 3, 4, 5} : std::vector<uint32_t>{5, 2, 1};
    for (uint32_t n : order) {
      SCOPED_TRACE("message " + std::to_string(n));
      MessageHandle* msg = message_open(area, kOpenRead, n);
      const bool live = n == 2 || n == 5;
      ASSERT_EQ(msg != nullptr, live);
      if (!msg) {
        EXPECT_EQ(update_failure(area), kOpenNoMessage);
        continue;
      }
      MessageHeader h;
      EXPECT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
      char value[64];
      if (n == 2) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.bytes), kJamHeaderSize),
                  files.jhr.substr(moved_to, kJamHeaderSize));
        EXPECT_EQ(message_subfield(msg, kJamSubTzutc, value, sizeof value), 4);
        EXPECT_STREQ(value, "0300");
        EXPECT_EQ(message_subfield(msg, kJamMsgidSubfield, value, sizeof value), 17);
        EXPECT_STREQ(value, "2:5020/2 00000002");
      }
      EXPECT_EQ(message_close(msg), 0);
    }
    EXPECT_EQ(message_open(area, kOpenReread, 2), nullptr);
    EXPECT_EQ(update_failure(area), kUpdateRefused);
    EXPECT_EQ(message_open(area, kOpenUpdate, 2), nullptr);
    EXPECT_EQ(update_failure(area), kUpdateRefused);
    EXPECT_EQ(area_close(area), 0);
    EXPECT_EQ(first_difference(jam_snapshot(base).jhr, files.jhr), -1);
  }
}

// Inside one hold, another program rewrites message 2's header (its
// times_read, attribute2 and a reply link of its own) after the batch began
// and after message 1 was written: the update of message 2 reads the
// rewritten header, and the links written are merged with it.
TEST(JamUpdate, ABatchsLaterUpdateSeesAHeaderRewrittenSinceTheBatchBegan) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, jam_five_messages()));
  const JamSnapshot before = jam_snapshot(base);
  const uint32_t at2 = jam_record_offset(before.jdx, 2);
  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area_lock(area, 1, 5), 0);
  EXPECT_TRUE(update_links(area, 1, 0, 2, 0));

  std::string rewritten = before.jhr.substr(at2, kJamHeaderSize);
  put32(rewritten, kJhTimesRead, 7);
  put32(rewritten, kJhAttribute2, 0x1234);
  put32(rewritten, kJamReply1stOffset, 99);
  ASSERT_TRUE(write_from_another_process(base + ".jhr", at2, rewritten));

  MessageHandle* msg = message_open(area, kOpenUpdate, 2);
  ASSERT_NE(msg, nullptr);
  MessageHeader h;
  ASSERT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.bytes), kJamHeaderSize), rewritten);
  set_jam_reply_to(h, 1);
  ASSERT_EQ(message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(message_close(msg), 0);
  EXPECT_EQ(probe_lock(base + ".jhr", 0).pid, getpid());  // the batch still holds the lock
  EXPECT_EQ(area_unlock(area), 0);
  EXPECT_EQ(area_close(area), 0);

  std::string want = before.jhr;
  want.replace(at2, kJamHeaderSize, rewritten);
  put32(want, at2 + kJamReplyToOffset, 1);
  put_links(want, jam_record_offset(before.jdx, 1), 0, 2, 0);
  put32(want, 8, 1);
  EXPECT_EQ(first_difference(jam_snapshot(base).jhr, want), -1);
}

// An update handle gives its subfields, read under its lock with its
// header; a header whose subfields no longer fill it is refused.
TEST(JamUpdate, AnUpdateHandleGivesItsSubfieldsAndInsistsOnTheirFill) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, jam_five_messages()));
  JamSnapshot files = jam_snapshot(base);
  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  MessageHandle* msg = message_open(area, kOpenUpdate, 2);
  ASSERT_NE(msg, nullptr);
  char buf[64];
  EXPECT_EQ(message_subfield(msg, kJamMsgidSubfield, buf, sizeof buf), 17);
  EXPECT_STREQ(buf, "2:5020/2 00000002");
  EXPECT_EQ(message_subfield(msg, kJamReplySubfield, buf, sizeof buf), 17);
  EXPECT_STREQ(buf, "2:5020/1 00000001");
  EXPECT_EQ(message_close(msg), 0);
  const uint32_t at2 = jam_record_offset(files.jdx, 2);
  put32(files.jhr, at2 + kJamHeaderSize + 4, 0xFFFFu);
  ASSERT_TRUE(jam_restore(base, files));
  EXPECT_EQ(message_open(area, kOpenUpdate, 2), nullptr);
  EXPECT_EQ(update_failure(area), kUpdateRefused);
  EXPECT_EQ(probe_lock(base + ".jhr", 0).type, F_UNLCK);
  EXPECT_EQ(area_close(area), 0);
  EXPECT_EQ(jam_snapshot(base).jhr, files.jhr);
}

}  // namespace
