// The thread view of JAM areas, read through the layer: threads drawn from
// the chains, exact text for every mark where the chains disagree with the
// reply_to links, and the promise that every live message is shown once.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../tools/area_tree.h"
#include "../../tools/jam_writer.h"
#include "jam_description.h"
#include "msgbase/jam_format.h"
#include "support/temp_dir.h"
#include "tool_output.h"

namespace {

std::string tree(const std::string& path, bool* ok, std::string* err) { return tool_output(print_area_tree, path, ok, err); }

// The thread view of `path`, expecting success.
std::string tree_of(const std::string& path) {
  bool ok = false;
  std::string err;
  std::string text = tree(path, &ok, &err);
  EXPECT_TRUE(ok) << err;
  return text;
}

TEST(JamTree, ThreadsFromTheChains) {
  // Numbers from 100; a moved header, a deleted and a purged record; the
  // chain of 100 runs 101 -> 103 -> 106, of 101 to 102.
  TempDir dir;
  // Messages 104 and 105 are the deleted and purged records, so the reply_next of 103 jumps to
  // 106. Message 106 has no reply_next and ends the chain of 100. Its date is not given, nor is
  // that of 107, and both show the default 14 Mar 26 12:00:00. Message 107 names a MSGID that is
  // not in the area and has no links, so it becomes a root with the orphan mark.
  write_jam_description(
      "area: base_msg_num 100\n"
      "message\nfrom: Anna Berg\nsubject: Tomatoes\nmsgid: 2:5020/1 1\ndate: 2026-12-01 09:14:03\nreply_1st: 101\n"
      "message\nsubject: Re: Tomatoes\nfrom: Boris Lind\nreply: 2:5020/1 1\nmsgid: 2:5020/2 2\nreply_to: 100\n"
      "reply_1st: 102\nreply_next: 103\ndate: 2026-12-01 11:40:10\nstate: moved\n"
      "message\nmsgid: 2:5020/3 3\nreply: 2:5020/2 2\nfrom: Carla Moor\nsubject: Re: Tomatoes\nreply_to: 101\n"
      "date: 2026-12-01 12:05:44\n"
      "message\nfrom: Dirk Olsen\nmsgid: 2:5020/4 4\nreply: 2:5020/1 1\nreply_to: 100\nreply_next: 106\n"
      "subject: Re: Tomatoes\ndate: 2026-12-02 07:00:00\n"
      "message\nfrom: Spammer\nmsgid: 2:5020/5 5\nreply: 2:5020/1 1\nstate: deleted\n"
      "message\nstate: purged\n"
      "message\nfrom: Erik Paul\nsubject: Re: Tomatoes\nmsgid: 2:5020/7 7\nreply: 2:5020/1 1\nreply_to: 100\n"
      "message\nfrom: Finn Quist\nsubject: Re: Seeds\nmsgid: 2:5020/8 8\nreply: 2:5020/9 99\n",
      dir / "a");
  EXPECT_EQ(tree_of(dir / "a"),
            dir / "a" + ": 6 messages, 2 threads, 2 records deleted or empty\n"
            "\n"
            "100  Anna Berg              Tomatoes                                01 Dec 26  09:14:03\n"
            "  101  Boris Lind           Re: Tomatoes                            01 Dec 26  11:40:10\n"
            "    102  Carla Moor         Re: Tomatoes                            01 Dec 26  12:05:44\n"
            "  103  Dirk Olsen           Re: Tomatoes                            02 Dec 26  07:00:00\n"
            "  106  Erik Paul            Re: Tomatoes                            14 Mar 26  12:00:00\n"
            "107  Finn Quist             Re: Seeds                               14 Mar 26  12:00:00"
            "  [orphan: REPLY not in area]\n"
            "\n"
            "marks:\n"
            "       1  [orphan: REPLY not in area]        its REPLY names a MSGID that no live message of the area carries\n");
}

TEST(JamTree, EveryMarkWhereChainsAndReplyToDisagree) {
  TempDir dir;
  // Without an area line numbers start at 1, so sender A7 is message 7. Messages 2 and 3 point at
  // each other through reply_next; 6 points back to 5, which is followed all the same, and 5
  // points into the chain of 1. Message 11 is claimed by 10 and 12, and 10, met first, keeps it.
  // Messages 19 and 20 chain each other, and the cycle is cut at 19. The REPLY of 23 names the
  // MSGID of deleted message 14, so it is an orphan; that of 24 names live message 1.
  write_jam_description(
    "message\n"
    "from: A1\n"
    "subject: S1\n"
    "msgid: 1\n"
    "reply_1st: 2\n"
    "message\n"
    "from: A2\n"
    "reply_to: 1\n"
    "reply_next: 3\n"
    "message\n"
    "from: A3\n"
    "reply_to: 1\n"
    "reply_next: 2\n"
    "message\n"
    "from: A4\n"
    "reply_1st: 6\n"
    "message\n"
    "from: A5\n"
    "reply_to: 4\n"
    "reply_next: 3\n"
    "message\n"
    "from: A6\n"
    "reply_to: 4\n"
    "reply_next: 5\n"
    "message\n"
    "from: A7\n"
    "reply_to: 7\n"
    "reply_1st: 7\n"
    "message\n"
    "from: A8\n"
    "reply_1st: 9\n"
    "message\n"
    "from: A9\n"
    "reply_next: 9\n"
    "message\n"
    "from: A10\n"
    "reply_1st: 11\n"
    "message\n"
    "from: A11\n"
    "reply_to: 12\n"
    "message\n"
    "from: A12\n"
    "reply_1st: 11\n"
    "message\n"
    "from: A13\n"
    "reply_to: 10\n"
    "reply_next: 2\n"
    "message\n"
    "from: A14\n"
    "msgid: 14\n"
    "state: deleted\n"
    "message\n"
    "from: A15\n"
    "reply_to: 14\n"
    "reply_1st: 14\n"
    "message\n"
    "state: purged\n"
    "message\n"
    "from: A17\n"
    "reply_1st: 18\n"
    "message\n"
    "from: A18\n"
    "reply_to: 17\n"
    "reply_next: 16\n"
    "message\n"
    "from: A19\n"
    "reply_to: 20\n"
    "reply_1st: 20\n"
    "message\n"
    "from: A20\n"
    "reply_to: 19\n"
    "reply_1st: 19\n"
    "message\n"
    "from: A21\n"
    "message\n"
    "from: A22\n"
    "reply_1st: 21\n"
    "message\n"
    "from: A23\n"
    "reply: 14\n"
    "message\n"
    "from: A24\n"
    "reply_1st: 999\n"
    "reply: 1\n"
      , dir / "a");
  // Message 21 loses its signature: the layer refuses it.
  std::string jhr = read_file(dir / "a.jhr");
  const std::string jdx = read_file(dir / "a.jdx");
  // With base 1, message 21 is record 20, and an index record takes 8 bytes; the word read is
  // where its header starts in the .jhr file.
  const uint32_t at = get_le32(reinterpret_cast<const uint8_t*>(jdx.data()), 20 * 8 + kJxHeaderOffset);
  ASSERT_LT(at, jhr.size());
  jhr[at] = 'X';
  ASSERT_TRUE(write_file(dir / "a.jhr", jhr));
  const std::string d = "14 Mar 26  12:00:00";
  // Twenty-two messages are 24 less the deleted 14 and the purged 16; message 21 still counts,
  // though it cannot be opened, and stays under 22, whose chain names it. The closing list counts
  // marks, not messages, and groups related ones: [reply_1st: itself] has 3, two on message 7 and
  // one on message 9, and the dangling reply_1st entry has 3, from 15, 18 and 24.
  const std::string lines[] = {
      ": 22 messages, 13 threads, 2 records deleted or empty",
      "",
      "1  A1                       S1                                      " + d,
      "  2  A2                     " + std::string(40, ' ') + d,
      "  3  A3                     " + std::string(40, ' ') + d + "  [reply_next: #2 repeated]",
      "4  A4                       " + std::string(40, ' ') + d,
      "  6  A6                     " + std::string(40, ' ') + d + "  [reply_next: #5 out of order]",
      "  5  A5                     " + std::string(40, ' ') + d + "  [reply_next: #3 shown elsewhere]",
      "7  A7                       " + std::string(40, ' ') + d + "  [reply_to: itself] [reply_1st: itself]",
      "8  A8                       " + std::string(40, ' ') + d,
      "  9  A9                     " + std::string(40, ' ') + d + "  [no reply_to] [reply_next: itself]",
      "10  A10                     " + std::string(40, ' ') + d,
      "  11  A11                   " + std::string(40, ' ') + d + "  [reply_to: #12]",
      "12  A12                     " + std::string(40, ' ') + d + "  [reply_1st: #11 shown elsewhere]",
      "13  A13                     " + std::string(40, ' ') + d +
          "  [not in the chain of reply_to #10] [stray reply_next: #2]",
      "15  A15                     " + std::string(40, ' ') + d + "  [dangling reply_to: #14] [dangling reply_1st: #14]",
      "17  A17                     " + std::string(40, ' ') + d,
      "  18  A18                   " + std::string(40, ' ') + d + "  [dangling reply_next: #16]",
      "19  A19                     " + std::string(40, ' ') + d + "  [cycle broken: chained by #20]",
      "  20  A20                   " + std::string(40, ' ') + d + "  [reply_1st: #19 shown elsewhere]",
      "22  A22                     " + std::string(40, ' ') + d,
      "  21  [cannot be opened]",
      "23  A23                     " + std::string(40, ' ') + d + "  [orphan: REPLY not in area]",
      "24  A24                     " + std::string(40, ' ') + d + "  [dangling reply_1st: #999]",
      "",
      "marks:",
      "       1  [cannot be opened]                 the layer cannot open the message (damaged, or being written)",
      "       1  [orphan: REPLY not in area]        its REPLY names a MSGID that no live message of the area carries",
      "       1  [dangling reply_to: #P]            its reply_to names a number that no live message of the area has",
      "       3  [dangling reply_1st: #C]           its reply_1st (or reply_next) names a number that no live message has",
      "       1  [not in the chain of reply_to #P]  its reply_to names message P, whose chain lacks it: shown as a root",
      "       1  [reply_to: #P]                     shown in the chain of another message, but its reply_to names message P",
      "       1  [no reply_to]                      shown in a chain, but its reply_to is 0",
      "       3  [reply_next: #C shown elsewhere]   its reply_next (or reply_1st) names message C, shown in another chain"
      " or as a root",
      "       1  [reply_next: #C repeated]          its reply_next names message C, which is earlier in the same chain",
      "       1  [reply_next: #C out of order]      its reply_next names a lower number: the chain does not ascend",
      "       1  [stray reply_next: #C]             it is in no chain, but its reply_next names message C",
      "       3  [reply_1st: itself]                a link names the message's own number (also reply_next, reply_to)",
      "       1  [cycle broken: chained by #P]      the chains form a cycle; cut here, so the message is shown as a root",
  };
  std::string want = dir / "a";
  for (const std::string& l : lines) want += l + "\n";
  EXPECT_EQ(tree_of(dir / "a"), want);
}

TEST(JamTree, EmptyAndOnlyDeletedAreas) {
  TempDir dir;
  write_jam_description("", dir / "empty");
  EXPECT_EQ(tree_of(dir / "empty"), dir / "empty" + ": 0 messages, 0 threads, 0 records deleted or empty\n\nmarks: none\n");
  write_jam_description("message\nstate: deleted\n", dir / "gone");
  EXPECT_EQ(tree_of(dir / "gone"), dir / "gone" + ": 0 messages, 0 threads, 1 record deleted or empty\n\nmarks: none\n");
}

TEST(JamTree, BothFormatsAtOnePathAreRefused) {
  TempDir dir;
  write_jam_description("message\n", dir / "a");
  std::string err;
  // The content is not a Squish area; that a file of this name exists is enough for the refusal.
  ASSERT_TRUE(write_file(dir / "a.SQD", "anything"));  // the upper-case name counts too
  // Starts as true so that the check below shows the refusal clearing it.
  bool ok = true;
  EXPECT_EQ(tree(dir / "a", &ok, &err), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "cannot open area " + (dir / "a") + ": it is both a Squish area (.sqd) and a JAM area (.jhr)");
}

// Number of the message on a line of the tree, or 0 for a line that shows none.
uint32_t line_number(const std::string& line) {
  // The line needs a character other than a space: for a blank one i would be npos and compare
  // would throw std::out_of_range. A line such as "marks:" has no digit at that place and gives 0.
  std::size_t i = line.find_first_not_of(' ');
  // Deep lines carry their depth before the number. For "(depth 21) 20023" the search finds ") "
  // and the 2 added steps over it to the first digit.
  if (line.compare(i, 7, "(depth ") == 0) i = line.find(") ", i) + 2;
  uint32_t n = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; i++) n = n * 10 + uint32_t(line[i] - '0');
  return n;
}

TEST(JamTree, LongChainsAndDeepThreadsAreWalkedWithoutRecursion) {
  // Message 1 has 20000 replies in one chain; each of 2..20001's chains holds the next message of a
  // second, deep thread 20002..40001.
  const uint32_t kReplies = 20000;
  // Element i is message i + 1, as numbering starts at 1. There are 40001 elements: message 1, its
  // 20000 replies and the 20000 messages of the deep thread.
  std::vector<JamAreaMessage> m(2 * kReplies + 1);
  m[0].reply_1st = 2;
  for (uint32_t i = 1; i <= kReplies; i++) {
    m[i].reply_to = 1;
    m[i].reply_next = i < kReplies ? i + 2 : 0;
  }
  for (uint32_t i = kReplies + 1; i < m.size(); i++) {
    // Element 20001, message 20002, is the root of the second thread and answers nothing. From
    // there on a message has one reply, the next number, so the thread gets one level deeper each
    // time until the last.
    m[i].reply_to = i == kReplies + 1 ? 0 : i;  // message i + 1 answers message i
    if (i + 1 < m.size()) m[i].reply_1st = i + 2;
  }
  TempDir dir;
  std::string err;
  ASSERT_TRUE(write_jam_area(dir / "a", m, JamAreaSettings{}, &err)) << err;
  std::istringstream lines(tree_of(dir / "a"));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, dir / "a" + ": 40001 messages, 2 threads, 0 records deleted or empty");
  std::getline(lines, line);
  std::vector<std::string> shown;
  // In this area the tree order is the number order, so line n has to show message n. The size is
  // tested before getline, so the loop ends without taking the line after the last message, which
  // is checked below.
  for (uint32_t n = 1; n <= m.size() && std::getline(lines, line); n++) {
    if (line_number(line) != n) ADD_FAILURE() << "line " << n << ": " << line;
    if (n <= 2 || n == kReplies + 1 || n == kReplies + 2 || n == kReplies + 23 || n == m.size())
      shown.push_back(line.substr(0, line.find("  ", line.find_first_not_of(' '))));
  }
  // At depth 21 the indentation is 40 spaces, not 42, and the depth is written out. Message 40001
  // is at depth 40001 - 20002 = 19999, where a recursive walk could exhaust the stack.
  EXPECT_EQ(shown, (std::vector<std::string>{"1", "  2", "  20001", "20002", std::string(40, ' ') + "(depth 21) 20023",
                                             std::string(40, ' ') + "(depth 19999) 40001"}));
  std::getline(lines, line);
  EXPECT_EQ(line, "");
  std::getline(lines, line);
  EXPECT_EQ(line, "marks: none");
}

TEST(JamTree, EveryLiveMessageIsShownOnceWhateverTheLinks) {
  // With a fixed seed std::mt19937 gives the same sequence on any implementation, so a failing
  // round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    const uint32_t count = 1 + rng() % 24;
    const uint32_t base = 1 + rng() % 3;
    std::vector<JamAreaMessage> m(count);
    uint32_t live = 0;
    // Links name numbers below the base, of every record, and past the last one.
    auto link = [&] { return rng() % 3 ? uint32_t(rng() % (count + base + 3)) : 0u; };
    for (JamAreaMessage& a : m) {
      // With count 5 and base 2 the numbers are 2 to 6 and a link can be 0 to 9, so some links
      // name the message itself, a dead record or nothing at all. About one draw in three skips
      // the choice and gives 0.
      a.reply_to = link();
      a.reply_1st = link();
      a.reply_next = link();
      // Of the eight values, 0 is deleted, 1 purged, 2 moved and 3 to 7 live. Moved messages have
      // to be shown as well, hence the count of all values above 1.
      const uint32_t s = rng() % 8;
      a.state = s == 0 ? JamMessageState::kDeleted : s == 1 ? JamMessageState::kPurged
                : s == 2 ? JamMessageState::kMoved : JamMessageState::kLive;
      live += s > 1;
    }
    TempDir dir;
    std::string err;
    JamAreaSettings settings;
    settings.base_msg_num = base;
    ASSERT_TRUE(write_jam_area(dir / "a", m, settings, &err)) << err;
    std::istringstream lines(tree_of(dir / "a"));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    // Indexed by message number, so the slots below base stay unused.
    std::vector<int> seen(count + base, 0);
    uint32_t shown = 0;
    // The message lines end at the blank line before the marks. With no live message there are no
    // such lines and "marks:" follows at once, hence the second stop condition.
    while (std::getline(lines, line) && !line.empty() && line.rfind("marks:", 0) != 0) {
      const uint32_t n = line_number(line);
      // This is an ASSERT because the next lines use n as an index; a line without a number gives
      // 0, which is below base.
      ASSERT_TRUE(n >= base && n < base + count) << line;
      ASSERT_TRUE(m[n - base].state == JamMessageState::kLive || m[n - base].state == JamMessageState::kMoved) << line;
      seen[n]++;
      shown++;
    }
    // Dead records have been ruled out above, so a total equal to live, together with no number
    // seen twice, means that each live message was shown exactly once.
    EXPECT_EQ(shown, live);
    for (uint32_t n = base; n < base + count; n++) EXPECT_LE(seen[n], 1) << "message " << n;
  }
}

}  // namespace
