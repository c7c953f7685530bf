// The thread view, read through the Squish layer: exact text for small
// areas with threads, orphans, dangling links and every inconsistency the
// headers can hold, plus the promise that every message is shown once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../tools/area_tree.h"
#include "../../tools/area_writer.h"
#include "../../tools/dos_date.h"
#include "msgbase/msgbase.h"
#include "support/temp_dir.h"
#include "tool_output.h"

namespace {

// Runs print_area_tree with the layer open. Returns what it printed; `*ok` and `*err` get its result.
std::string tree(const std::string& path, bool* ok, std::string* err) { return tool_output(print_area_tree, path, ok, err); }

// Writes `msgs` as area `name` in `dir` and returns its thread view, expecting success.
std::string tree_of(const TempDir& dir, const std::string& name, const std::vector<AreaMessage>& msgs) {
  std::string err;
  // EXPECT is used because ASSERT can only return from a function without a result. After a failed
  // write the test goes on, and the view then fails as well.
  EXPECT_TRUE(write_area(dir / name, msgs, &err)) << err;
  bool ok = false;
  std::string text = tree(dir / name, &ok, &err);
  EXPECT_TRUE(ok) << err;
  return text;
}

// DOS date and time of 2026-12-DD HH:MM:00.
uint32_t dec_2026(unsigned day, unsigned hour, unsigned minute) {
  // The seconds are fixed at 0, so the two-second steps of DOS time never round an expected value.
  return dos_date_pack(DosDateTime{2026, 12, day, hour, minute, 0});
}

// A message with the given names, control information and date.
AreaMessage msg(const char* from, const char* subject, const std::string& control, uint32_t date) {
  // The unique id is left unset, so the writer numbers the messages from 1 and links can use the
  // message number as the id.
  AreaMessage m;
  m.from = from;
  m.subject = subject;
  m.control = control;
  m.date = date;
  return m;
}

// The tree follows the links in the headers, and the REPLY line in the control information does
// not move a message. Finn has no reply-to and a REPLY that matches nothing, which makes him an
// orphan. Gail's REPLY does match message 4, but her reply-to is dangling and 4 does not list her,
// so she stays a root.
TEST(Tree, ThreadsOrphanAndDanglingLinks) {
  std::vector<AreaMessage> m = {
      msg("Anna Berg", "Best modem for a point?", "\x01MSGID: 2:5020/1 00000001", dec_2026(1, 9, 14)),
      msg("Boris Lind", "Re: Best modem for a point?", "\x01MSGID: 2:5020/2 00000002\x01REPLY: 2:5020/1 00000001",
          dec_2026(1, 11, 40)),
      msg("Carla Moor", "Re: Best modem for a point?", "\x01MSGID: 2:5020/3 00000003\x01REPLY: 2:5020/2 00000002",
          dec_2026(1, 12, 5)),
      msg("Dirk Olsen", "Nodelist day", "\x01MSGID: 2:5020/4 00000004", dec_2026(2, 7, 0)),
      msg("Erik Paul", "Re: Best modem for a point?", "\x01MSGID: 2:5020/5 00000005\x01REPLY: 2:5020/1 00000001",
          dec_2026(2, 8, 30)),
      msg("Finn Quist", "Re: Lost thread", "\x01MSGID: 2:5020/6 00000006\x01REPLY: 2:5020/9 0badf00d",
          dec_2026(2, 10, 10)),
      msg("Gail Ross", "Re: Nodelist day", "\x01MSGID: 2:5020/7 00000007\x01REPLY: 2:5020/4 00000004",
          dec_2026(3, 18, 22)),
  };
  m[0].replies = {5, 2};  // slot order, not number order: 5 comes first
  m[1].replyto = 1;
  m[1].replies = {3};
  m[2].replyto = 2;
  m[3].own_uid = true;    // slot 10 holds its own unique id, which is no reply
  m[3].replies = {99};    // no message has unique id 99
  m[4].replyto = 1;
  m[6].replyto = 77;      // no message has unique id 77
  TempDir dir;
  // The roots are messages 1, 4, 6 and 7, hence 4 threads. The legend at the end explains only the
  // marks that occur, each with its count.
  EXPECT_EQ(tree_of(dir, "a", m),
            dir / "a" + ": 7 messages, 4 threads\n"
            "\n"
            "1  Anna Berg                Best modem for a point?                 01 Dec 26  09:14:00\n"
            "  5  Erik Paul              Re: Best modem for a point?             02 Dec 26  08:30:00\n"
            "  2  Boris Lind             Re: Best modem for a point?             01 Dec 26  11:40:00\n"
            "    3  Carla Moor           Re: Best modem for a point?             01 Dec 26  12:05:00\n"
            "4  Dirk Olsen               Nodelist day                            02 Dec 26  07:00:00"
            "  [dangling reply 1: uid 99]\n"
            "6  Finn Quist               Re: Lost thread                         02 Dec 26  10:10:00"
            "  [orphan: REPLY not in area]\n"
            "7  Gail Ross                Re: Nodelist day                        03 Dec 26  18:22:00"
            "  [dangling reply-to: uid 77]\n"
            "\n"
            "marks:\n"
            "       1  [orphan: REPLY not in area]     its REPLY names a MSGID that no message of the area carries\n"
            "       1  [dangling reply-to: uid U]      its reply-to names a unique id that no message of the area has\n"
            "       1  [dangling reply K: uid U]       its reply slot K names a unique id that no message of the area has\n");
}

// Each group of messages holds one kind of contradiction. Unique ids are shifted by 9 against the
// message numbers, so code that mixed up the two would show the wrong messages.
TEST(Tree, InconsistentLinksAreShownOnceAndMarked) {
  std::vector<AreaMessage> m(14);
  for (std::size_t i = 0; i < m.size(); i++) {
    m[i].from = "F" + std::to_string(i + 1);
    m[i].subject = "S" + std::to_string(i + 1);
    m[i].uid = uint32_t(i + 10);  // message n has unique id n + 9
  }
  m[0].replies = {11, 11, 12};    // 2, 2 again, and 3, which goes to its own reply-to
  m[1].replyto = 10;
  // Message 3 names id 13, which is message 4. Both 1 and 4 list message 3, and its own reply-to
  // decides between them, so it is shown under 4 and marked on 1.
  m[2].replyto = 13;
  m[3].replies = {12};
  m[4].replyto = 10;              // 1 does not list it
  m[6].attr = kAttrUidValid;      // the bit alone: slot 10 holds another message, so it is a link
  // Id 16 is message 7 itself, and id 15 in the tenth slot is message 6. The attribute bit alone
  // does not turn that slot into an own id: it has to hold the message's own id as well.
  m[6].replies = {16, 0, 0, 0, 0, 0, 0, 0, 0, 15};
  m[5].replyto = 0;               // listed by 7 without a reply-to
  m[7].own_uid = true;
  m[7].replies = {18};
  m[8].replyto = 17;
  // Message 10 has id 19 and message 11 has id 20, and each names the other as parent and as
  // reply. The cycle is cut at message 10, which becomes the root with 11 below it.
  m[9].replyto = 20;              // 10 and 11 list each other
  m[9].replies = {20};
  m[10].replyto = 19;
  m[10].replies = {19};
  // Message 1 does not list message 12 although 12 names it, while 13 does list it. Being listed
  // wins here, so it appears under 13 with its differing reply-to marked.
  m[11].replyto = 10;             // listed by 13, but its reply-to names 1
  m[12].replies = {21};
  m[13].replyto = 23;             // itself
  TempDir dir;
  const std::string text = tree_of(dir, "a", m);
  const char* const lines[] = {
      ": 14 messages, 8 threads",
      "",
      "1  F1                       S1                                      14 Mar 26  12:00:00"
      "  [reply 2: #2 repeated] [reply 3: #3 shown elsewhere]",
      "  2  F2                     S2                                      14 Mar 26  12:00:00",
      "4  F4                       S4                                      14 Mar 26  12:00:00",
      "  3  F3                     S3                                      14 Mar 26  12:00:00",
      "5  F5                       S5                                      14 Mar 26  12:00:00"
      "  [not listed by reply-to #1]",
      "7  F7                       S7                                      14 Mar 26  12:00:00  [reply 1: itself]",
      "  6  F6                     S6                                      14 Mar 26  12:00:00  [no reply-to]",
      "8  F8                       S8                                      14 Mar 26  12:00:00",
      "  9  F9                     S9                                      14 Mar 26  12:00:00",
      "10  F10                     S10                                     14 Mar 26  12:00:00"
      "  [cycle broken: listed by #11]",
      "  11  F11                   S11                                     14 Mar 26  12:00:00"
      "  [reply 1: #10 shown elsewhere]",
      "13  F13                     S13                                     14 Mar 26  12:00:00",
      "  12  F12                   S12                                     14 Mar 26  12:00:00  [reply-to: #1]",
      "14  F14                     S14                                     14 Mar 26  12:00:00  [reply-to: itself]",
      "",
      "marks:",
      "       1  [not listed by reply-to #P]     its reply-to names message P, which does not list it: shown as a root",
      "       1  [reply-to: #P]                  shown under the message that lists it, but its reply-to names message P",
      "       1  [no reply-to]                   shown under the message that lists it, but its reply-to is 0",
      "       2  [reply K: #C shown elsewhere]   reply slot K lists message C, which is shown under another one",
      "       1  [reply K: #C repeated]          reply slot K lists message C a second time",
      "       2  [reply K: itself]               a link names the message's own unique id (also [reply-to: itself])",
      "       1  [cycle broken: listed by #P]    the links form a cycle; cut here, so the message is shown as a root",
  };
  // The path has no newline of its own, so it joins the first entry of `lines` to form the title.
  std::string want = dir / "a";
  for (const char* l : lines) want += std::string(l) + "\n";
  EXPECT_EQ(text, want);
}

// The area is written intact and then damaged byte by byte, because the writer itself refuses
// unique ids that do not rise.
TEST(Tree, DamagedMessagesAndBadUniqueIds) {
  std::vector<AreaMessage> m(5);
  for (std::size_t i = 0; i < m.size(); i++) m[i].subject = "S" + std::to_string(i + 1);
  m[0].replies = {2, 3};
  m[2].replyto = 1;
  m[3].replyto = 1;  // so it would join 3 under 1 if its unique id were trusted
  TempDir dir;
  std::string err;
  ASSERT_TRUE(write_area(dir / "a", m, &err)) << err;
  std::string sqd = read_file(dir / "a.sqd");
  std::string sqi = read_file(dir / "a.sqi");
  // Five index records of 12 bytes each, which the offsets below rely on.
  ASSERT_EQ(sqi.size(), 60u);
  std::size_t frame2 = 0;
  // Reads the frame offset of message 2 from the start of its index record at byte 12. The number
  // is little-endian, so the loop goes from the highest byte down to the lowest.
  for (int k = 3; k >= 0; k--) frame2 = frame2 << 8 | uint8_t(sqi[12 + std::size_t(k)]);
  ASSERT_LT(frame2 + 4, sqd.size());
  sqd[frame2] = 'X';                        // message 2: wrong frame id
  // The unique id follows the 4 bytes of the frame offset, so message 4 has it at 3 * 12 + 4 = 40
  // and message 5 at 52. The length has to be passed because the string contains zero bytes.
  sqi.replace(40, 4, std::string("\x03\0\0\0", 4));  // message 4 claims unique id 3
  sqi.replace(52, 4, std::string(4, '\0'));          // message 5 has none
  ASSERT_TRUE(write_file(dir / "a.sqd", sqd));
  ASSERT_TRUE(write_file(dir / "a.sqi", sqi));
  bool ok = false;
  // Message 2 keeps its place under 1, since the index still gives its id even though the frame
  // cannot be read. Id 3 belongs to both 3 and 4, and links lead to the first of them, so 4
  // becomes a root of its own.
  EXPECT_EQ(tree(dir / "a", &ok, &err),
            dir / "a" + ": 5 messages, 3 threads\n"
            "\n"
            "1  Sysop                    S1                                      14 Mar 26  12:00:00\n"
            "  2  [cannot be opened]\n"
            "  3  Sysop                  S3                                      14 Mar 26  12:00:00\n"
            "4  Sysop                    S4                                      14 Mar 26  12:00:00"
            "  [not listed by reply-to #1] [duplicate unique id: #3]\n"
            "5  Sysop                    S5                                      14 Mar 26  12:00:00  [no unique id]\n"
            "\n"
            "marks:\n"
            "       1  [cannot be opened]              the layer cannot open the message (damaged, or being written)\n"
            "       1  [not listed by reply-to #P]     its reply-to names message P, which does not list it: shown as a root\n"
            "       1  [no unique id]                  the index gives the message no unique id, so no link can name it\n"
            "       1  [duplicate unique id: #N]       message N has the same unique id; links to it lead to N\n");
  EXPECT_TRUE(ok) << err;
}

TEST(Tree, NamesAreEscapedAndLongFieldsPushTheColumns) {
  std::vector<AreaMessage> m(2);
  // A name of 36 characters overruns its column of 25. The subject then follows after two spaces
  // and uses up its own padding, so the date still starts after 68 characters, as it does on the
  // line with empty fields.
  m[0].from = std::string(36, 'f');
  m[0].subject = "caf\xE9\ttab";
  m[1].from = "";
  m[1].subject = "";
  TempDir dir;
  EXPECT_EQ(tree_of(dir, "a", m),
            dir / "a" + ": 2 messages, 2 threads\n"
            "\n"
            "1  ffffffffffffffffffffffffffffffffffff  caf\\xe9\\x09tab             14 Mar 26  12:00:00\n"
            "2" + std::string(67, ' ') + "14 Mar 26  12:00:00\n"
            "\n"
            "marks: none\n");
}

TEST(Tree, EmptyAndMissingAreas) {
  TempDir dir;
  EXPECT_EQ(tree_of(dir, "empty", {}), dir / "empty" + ": 0 messages, 0 threads\n\nmarks: none\n");
  // Starts as true so that the check below proves the call cleared it. A missing area prints
  // nothing at all, not even a title, while an empty one has a title and a legend.
  bool ok = true;
  std::string err;
  EXPECT_EQ(tree(dir / "missing", &ok, &err), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "cannot open area " + (dir / "missing"));
}

// The stream is buffered, so a short view can be accepted line by line and fail only when the
// buffer is written out. The result is checked before fclose, so print_area_tree has to notice the
// error itself.
TEST(Tree, AWriteErrorIsReported) {
  TempDir dir;
  std::string err;
  ASSERT_TRUE(write_area(dir / "a", std::vector<AreaMessage>(3), &err)) << err;
  const ApiInit init = kDefaultApiInit;
  // print_area_tree is called directly here because the tree() helper prints to memory, so the
  // test has to open and close the layer itself.
  ASSERT_EQ(api_open(&init), 0);
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(print_area_tree(dir / "a", full, &err));
  EXPECT_EQ(err, "cannot write the thread view: No space left on device");
  std::fclose(full);
  EXPECT_EQ(api_close(), 0);
}

// Number of the message on a line of the tree, or 0 for a line that shows none.
uint32_t line_number(const std::string& line) {
  // The line must contain something other than spaces. A deep line such as "(depth 21) 22" gives
  // 22, because everything up to the closing bracket and its space is skipped, while "marks: none"
  // gives 0.
  std::size_t i = line.find_first_not_of(' ');
  if (line.compare(i, 7, "(depth ") == 0) i = line.find(") ", i) + 2;
  uint32_t n = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; i++) n = n * 10 + uint32_t(line[i] - '0');
  return n;
}

TEST(Tree, DeepThreadIsWalkedWithoutRecursionAndShowsItsDepth) {
  // One chain of 100000 replies, in which message n sits at depth n - 1. A walk that used a stack
  // frame per level could run out of stack here.
  const uint32_t kCount = 100000;
  std::vector<AreaMessage> m(kCount);
  for (uint32_t i = 0; i < kCount; i++) {
    m[i].from = "";
    m[i].replyto = i;                              // message i + 1 answers message i
    // Message i + 1 lists message i + 2. The last one lists nothing, which ends the chain without
    // a dangling link.
    if (i + 1 < kCount) m[i].replies[0] = i + 2;
  }
  TempDir dir;
  std::istringstream lines(tree_of(dir, "a", m));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, dir / "a" + ": 100000 messages, 1 thread");
  std::getline(lines, line);
  std::vector<std::string> shown;
  // The count is tested before the next line is read, so the loop stops without taking the blank
  // line that is checked below.
  for (uint32_t n = 1; n <= kCount && std::getline(lines, line); n++) {
    if (line_number(line) != n) ADD_FAILURE() << "line " << n << ": " << line;
    if (n <= 23 || n == kCount) shown.push_back(line.substr(0, line.find("  ", line.find_first_not_of(' '))));
  }
  EXPECT_EQ(shown[0], "1");
  // Indentation grows by two spaces per level up to 40 at depth 20, which is message 21. Deeper
  // messages stay at 40 and have their depth written out instead.
  EXPECT_EQ(shown[20], std::string(40, ' ') + "21");
  EXPECT_EQ(shown[21], std::string(40, ' ') + "(depth 21) 22");
  EXPECT_EQ(shown[22], std::string(40, ' ') + "(depth 22) 23");
  EXPECT_EQ(shown[23], std::string(40, ' ') + "(depth 99999) 100000");
  std::getline(lines, line);
  EXPECT_EQ(line, "");
  std::getline(lines, line);
  EXPECT_EQ(line, "marks: none");
}

TEST(Tree, EveryMessageIsShownOnceWhateverTheLinks) {
  // The fixed seed makes each run use the same 300 areas, because the standard defines the
  // sequence of mt19937. A failing round can therefore be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    const uint32_t count = 1 + rng() % 24;
    std::vector<AreaMessage> m(count);
    // Links name unique ids 0..count+2: free slots, real messages and a few dangling ids.
    for (AreaMessage& a : m) {
      // About a third of the reply-to links are 0. The others range up to count + 2, so two ids
      // above the last message can turn up as dangling links, and self-links and cycles arise by
      // chance.
      a.replyto = rng() % 3 ? rng() % (count + 3) : 0;
      for (uint32_t& r : a.replies) r = rng() % 2 ? rng() % (count + 3) : 0;
      a.own_uid = rng() % 4 == 0;
      // Sets the bit independently of own_uid, so the tenth slot is also tried with an ordinary
      // link in it.
      if (rng() % 8 == 0) a.attr = kAttrUidValid;
    }
    TempDir dir;
    std::istringstream lines(tree_of(dir, "a", m));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    std::vector<int> seen(count + 1, 0);
    uint32_t shown = 0;
    // The title and the blank line after it have been read already. The next blank line ends the
    // tree, which keeps the legend out of the count.
    while (std::getline(lines, line) && !line.empty()) {
      uint32_t n = line_number(line);
      // Has to stop the test on a bad number, because n is used as an index into `seen` right
      // after.
      ASSERT_TRUE(n >= 1 && n <= count) << line;
      seen[n]++;
      shown++;
    }
    EXPECT_EQ(shown, count);
    // The total alone would not be enough: one message shown twice and another left out would
    // still add up to `count`.
    for (uint32_t n = 1; n <= count; n++) EXPECT_EQ(seen[n], 1) << "message " << n;
  }
}

}  // namespace
