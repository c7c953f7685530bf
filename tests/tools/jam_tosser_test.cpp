// Another program's changes to a JAM area, as the concurrency tests make
// them: each change on a small area, byte for byte, and read back through
// the layer by sqtool dump; a delete that finds the lock held; and the
// writer's copy, from which rewrites, moves and base headers are written.
#include "tools/jam_tosser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "msgbase/jam_format.h"
#include "support/temp_dir.h"
#include "tool_run.h"

namespace {

// Reads a little-endian 32-bit word at a byte offset. The string's length is not passed on, so the
// caller has to make sure that at + 4 does not go past the end.
uint32_t word(const std::string& s, std::size_t at) { return get_le32(reinterpret_cast<const uint8_t*>(s.data()), at); }

void set_word(std::string& s, std::size_t at, uint32_t v) { put_le32(reinterpret_cast<uint8_t*>(s.data()), at, v); }

class JamTosser : public testing::Test {
 protected:
  TempDir dir;
  std::string base = dir / "area";
  std::string jhr, jdt, jdx;  // the files as written
  JamTosserArea a;

  // Messages 10 and 11 (11 answers 10, and a reader linked it), and 12, deleted; mod_counter 5.
  void SetUp() override {
    std::vector<JamAreaMessage> msgs = {
        jam_message("Anna", "First", "2:5020/1 00000001", "", "one"),
        jam_message("Boris", "Re: First", "2:5020/2 00000002", "2:5020/1 00000001", "two"),
        jam_message("Carla", "Gone", "2:5020/3 00000003", "", "three"),
    };
    msgs[1].reply_to = 10;
    msgs[2].state = JamMessageState::kDeleted;
    JamAreaSettings settings;
    // Starting at 10 keeps message numbers apart from record positions: message 10 is record 0 and
    // message 12 is record 2.
    settings.base_msg_num = 10;
    settings.mod_counter = 5;
    std::string err;
    ASSERT_TRUE(write_jam_area(base, msgs, settings, &err)) << err;
    reread_files();
    ASSERT_TRUE(jam_tosser_open(base, &a));
  }
  // gtest also calls this after a failed ASSERT in SetUp, so the area passed here may not have
  // been opened.
  void TearDown() override { jam_tosser_close(&a); }
  // The three strings are snapshots and stay as they were until this is called. The tests depend
  // on that: they build the expected bytes from the old snapshot, then call this and compare.
  void reread_files() {
    jhr = read_file(base + ".jhr");
    jdt = read_file(base + ".jdt");
    jdx = read_file(base + ".jdx");
  }
  // Looks in the jdx snapshot, not in the file, so the answer can change after reread_files(). For
  // message 11 it reads the offset word of record 1. A number below 10 would wrap around.
  uint32_t offset_of(uint32_t number) const { return word(jdx, (number - 10) * kJamIndexRecordSize + kJxHeaderOffset); }
  std::string dump() const { return run({"dump", base}).out; }
};

TEST_F(JamTosser, OpenReadsTheWholeAreaIntoItsCopy) {
  EXPECT_EQ(a.jhr_copy, jhr);
  EXPECT_EQ(a.jdx_copy, jdx);
  EXPECT_EQ(jam_tosser_records(a), 3u);
  EXPECT_EQ(jam_tosser_base(a), 10u);
  EXPECT_EQ(jam_tosser_live_offset(a, 10), offset_of(10));
  EXPECT_EQ(jam_tosser_live_offset(a, 11), offset_of(11));
  // None of these is a live message: 9 lies before the base, 12 is deleted and 13 is past the last
  // record. An offset of 0 can stand for this because the base header occupies the start of the
  // .jhr file.
  for (uint32_t n : {9u, 12u, 13u}) EXPECT_EQ(jam_tosser_live_offset(a, n), 0u) << n;
  JamTosserArea none;
  EXPECT_FALSE(jam_tosser_open(dir / "missing", &none));
  EXPECT_EQ(none.jhr, -1);
}

TEST_F(JamTosser, AppendWritesTextHeaderRecordAndThenTheBaseHeader) {
  JamAreaMessage m = jam_message("Dirk", "Re: Re: First", "2:9999/1 00000001", "2:5020/2 00000002", "four");
  // Base 10 plus three records gives 13; deleted message 12 still has its record, so its number is
  // not used again.
  EXPECT_EQ(jam_tosser_append(a, m), 13u);
  const std::string old_jhr = jhr, old_jdt = jdt, old_jdx = jdx;
  reread_files();
  EXPECT_EQ(jdt, old_jdt + "four");
  ASSERT_EQ(jdx.size(), old_jdx.size() + kJamIndexRecordSize);
  EXPECT_EQ(jdx.substr(0, old_jdx.size()), old_jdx);
  EXPECT_EQ(word(jdx, 3 * kJamIndexRecordSize + kJxHeaderOffset), old_jhr.size());
  EXPECT_EQ(word(jdx, 3 * kJamIndexRecordSize + kJxUserCrc), jam_crc(reinterpret_cast<const uint8_t*>("All"), 3));
  EXPECT_EQ(jhr.substr(old_jhr.size()), encode_jam_message(m, 13, uint32_t(old_jdt.size()), false));
  std::string want_old = old_jhr;
  // Active messages go from 2 to 3, as the deleted one is not counted, and the counter from 5 to
  // 6. The other old header bytes have to be unchanged.
  set_word(want_old, kJbActiveMsgs, 3);
  set_word(want_old, kJbModCounter, 6);
  EXPECT_EQ(jhr.substr(0, old_jhr.size()), want_old);
  // The copy has to follow the file, since later operations take their headers from it.
  EXPECT_EQ(a.jhr_copy, jhr);
  EXPECT_EQ(a.jdx_copy, jdx);
  // The new message names message 11 in its REPLY, yet the links of both stay as they were:
  // appending does not link.
  EXPECT_EQ(dump(),
            "messages: 4\n"
            "10 live reply_to=0 reply_1st=0 reply_next=0 msgid=2:5020/1 00000001\n"
            "11 live reply_to=10 reply_1st=0 reply_next=0 msgid=2:5020/2 00000002 reply=2:5020/1 00000001\n"
            "12 deleted or empty\n"
            "13 live reply_to=0 reply_1st=0 reply_next=0 msgid=2:9999/1 00000001 reply=2:5020/2 00000002\n");
}

TEST_F(JamTosser, DeleteEmptiesTheRecordAndMarksTheHeader) {
  EXPECT_EQ(jam_tosser_delete(a, 11), JamTosserResult::kDone);
  // The expected images start from the snapshots of SetUp, while offset_of(11) still gives the
  // real offset; after reread_files() that record holds 0xFFFFFFFF.
  std::string want_jhr = jhr, want_jdx = jdx;
  set_word(want_jdx, kJamIndexRecordSize + kJxUserCrc, 0xFFFFFFFFu);
  set_word(want_jdx, kJamIndexRecordSize + kJxHeaderOffset, 0xFFFFFFFFu);
  set_word(want_jhr, offset_of(11) + kJhAttribute, word(jhr, offset_of(11) + kJhAttribute) | kJamAttrDeleted);
  set_word(want_jhr, kJbActiveMsgs, 1);
  set_word(want_jhr, kJbModCounter, 6);
  const std::string old_jdt = jdt;
  reread_files();
  EXPECT_EQ(jhr, want_jhr);
  EXPECT_EQ(jdx, want_jdx);
  EXPECT_EQ(jdt, old_jdt);
  EXPECT_EQ(jam_tosser_delete(a, 11), JamTosserResult::kNoMessage);
  EXPECT_EQ(jam_tosser_delete(a, 12), JamTosserResult::kNoMessage);
  EXPECT_EQ(dump(),
            "messages: 3\n"
            "10 live reply_to=0 reply_1st=0 reply_next=0 msgid=2:5020/1 00000001\n"
            "11 deleted or empty\n"
            "12 deleted or empty\n");
}

// The delete tries for the lock once: while another process holds it,
// nothing is written. Once that process is gone the delete goes through.
TEST_F(JamTosser, DeleteIsRefusedWhileAnotherProgramHoldsTheLock) {
  // locked carries the child's word that it has the lock; done carries the parent's permission to
  // exit.
  int locked[2], done[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(done), 0);
  // A second process is needed because fcntl locks belong to a process: a lock taken by the test
  // itself would not conflict with its own delete.
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open((base + ".jhr").c_str(), O_RDWR);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0) _exit(1);
    char c = 'L';
    if (write(locked[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) _exit(2);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(locked[0], &c, 1), 1);
  EXPECT_EQ(jam_tosser_delete(a, 10), JamTosserResult::kBusy);
  const std::string old_jhr = jhr, old_jdx = jdx;
  reread_files();
  EXPECT_EQ(jhr, old_jhr);
  EXPECT_EQ(jdx, old_jdx);
  ASSERT_EQ(write(done[1], &c, 1), 1);
  int status = 0;
  // The wait has to come before the second delete: the lock is dropped when the holder ends, and
  // without the wait the delete could still find it held.
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_EQ(status, 0);
  for (int fd : {locked[0], locked[1], done[0], done[1]}) close(fd);
  EXPECT_EQ(jam_tosser_delete(a, 10), JamTosserResult::kDone);
}

// The header is written from the copy read at open: links written into the
// file since are taken away, and the base header is the copy's too.
TEST_F(JamTosser, RewriteWritesTheStaleCopyBack) {
  std::string changed = jhr;
  set_word(changed, offset_of(10) + kJamReply1stOffset, 11);
  set_word(changed, kJbModCounter, 40);
  ASSERT_TRUE(write_file(base + ".jhr", changed));
  EXPECT_EQ(jam_tosser_rewrite(a, 10), JamTosserResult::kDone);
  // Built from the snapshot and not from changed: reply_1st is back to 0 and the counter is 5 + 1
  // = 6, not 41.
  std::string want = jhr;
  set_word(want, offset_of(10) + kJhTimesRead, 1);
  set_word(want, kJbModCounter, 6);
  reread_files();
  EXPECT_EQ(jhr, want);
  // The second rewrite brings the count to 2, so the first one also updated the copy.
  EXPECT_EQ(jam_tosser_rewrite(a, 10), JamTosserResult::kDone);
  EXPECT_EQ(word(read_file(base + ".jhr"), offset_of(10) + kJhTimesRead), 2u);
  EXPECT_EQ(jam_tosser_rewrite(a, 12), JamTosserResult::kNoMessage);
}

// The longer copy follows the last header, the record names it, the old copy
// is marked deleted in place; the layer finds the message through the index.
TEST_F(JamTosser, MoveAppendsALongerCopyAndMarksTheOldOne) {
  // Taken before reread_files(), after which offset_of(11) gives the place of the new copy.
  const uint32_t old_offset = offset_of(11);
  const std::string old_header = jhr.substr(old_offset, kJamHeaderSize + word(jhr, old_offset + kJhSubfieldLen));
  EXPECT_EQ(jam_tosser_move(a, 11, JamSubfieldValue{kJamSubTzutc, "0300"}), JamTosserResult::kDone);
  const std::string old_jhr = jhr, old_jdx = jdx;
  reread_files();
  ASSERT_EQ(word(jdx, kJamIndexRecordSize + kJxHeaderOffset), old_jhr.size());
  EXPECT_EQ(word(jdx, kJamIndexRecordSize + kJxUserCrc), word(old_jdx, kJamIndexRecordSize + kJxUserCrc));
  std::string want_new = old_header;
  // The subfield as stored: id 2004 as d4 07, two zero bytes, the length 4 in four bytes, then the
  // data. The explicit 8 is needed because the literal holds null bytes. Eight bytes plus four of
  // data make the 12 added to the subfield length.
  want_new += std::string("\xd4\x07\x00\x00\x04\x00\x00\x00", 8) + "0300";
  set_word(want_new, kJhSubfieldLen, word(old_header, kJhSubfieldLen) + 12);
  EXPECT_EQ(jhr.substr(old_jhr.size()), want_new);
  EXPECT_EQ(word(jhr, old_offset + kJhAttribute), word(old_header, kJhAttribute) | kJamAttrDeleted);
  EXPECT_EQ(word(jhr, kJbModCounter), 6u);
  // A move adds a header but no message, so the active count stays at 2.
  EXPECT_EQ(word(jhr, kJbActiveMsgs), 2u);
  EXPECT_EQ(jam_tosser_live_offset(a, 11), old_jhr.size());
  EXPECT_EQ(dump(),
            "messages: 3\n"
            "10 live reply_to=0 reply_1st=0 reply_next=0 msgid=2:5020/1 00000001\n"
            "11 live reply_to=10 reply_1st=0 reply_next=0 msgid=2:5020/2 00000002 reply=2:5020/1 00000001\n"
            "12 deleted or empty\n");
  // A second move starts from the moved copy.
  EXPECT_EQ(jam_tosser_move(a, 11, JamSubfieldValue{kJamSubPid, "x"}), JamTosserResult::kDone);
  EXPECT_EQ(word(read_file(base + ".jhr"), uint32_t(old_jhr.size()) + kJhAttribute),
            word(old_header, kJhAttribute) | kJamAttrDeleted);
  EXPECT_EQ(jam_tosser_move(a, 12, JamSubfieldValue{kJamSubPid, "x"}), JamTosserResult::kNoMessage);
}

}  // namespace
