// Linking real JAM areas with the real binary: a table of small areas
// written with sqtool write --jam, each linked (or cleared) and then run
// again. For each run: both streams exactly, the exit status, the links of
// every record read from the files, .jdx and .jdt unchanged, .jhr changed
// only in the link bytes of live headers and in mod_counter, and
// mod_counter one higher for every hold of the lock that wrote, counted from
// a log of the run's lock requests and writes (call_log_shim.c).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/e2e_checks.h"
#include "support/jam_area_checks.h"
#include "support/jam_hold_log.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// A message of a description: MSGID "2:5020/1 <id>" unless `id` is empty,
// REPLY "2:5020/1 <reply>" unless `reply` is empty, then the lines `more`.
std::string m(const std::string& id, const std::string& reply = "", const std::string& more = "") {
  std::string text = "message\nfrom: Sysop\nsubject: About " + id + "\n";
  if (!id.empty()) text += "msgid: 2:5020/1 " + id + "\n";
  if (!reply.empty()) text += "reply: 2:5020/1 " + reply + "\n";
  return text + "pid: test 1\ntext: Hello.\n" + more;
}

// What standard output shows besides the banner.
enum class Shape {
  kPass,       // the four progress lines of a complete pass
  kScanEmpty,  // the scan's line, then "Empty": no record holds a live message
  kEmpty,      // "Empty" at once: the area has no records
};

struct JamRunCase {
  const char* name;
  std::string description;  // for sqtool write --jam
  std::string links;        // jam_links_text after the run
  int updated;              // N of "Updated N/M"
  int live;                 // M
  std::string err;          // standard error, each '@' standing for the area's path
  bool clear = false;       // run with -C, the area named by an AREAS.BBS ! line
  Shape shape = Shape::kPass;
};

void PrintTo(const JamRunCase& c, std::ostream* os) { *os << c.name; }

// `n` messages, each answering the one before.
std::string chain_description(int n) {
  std::string d = m("1");
  for (int i = 2; i <= n; ++i) d += m(std::to_string(i), std::to_string(i - 1));
  return d;
}

std::string chain_links(int n) {
  std::string l = "0/2/0";
  for (int i = 2; i < n; ++i) l += " " + std::to_string(i - 1) + "/" + std::to_string(i + 1) + "/0";
  return l + " " + std::to_string(n - 1) + "/0/0";
}

constexpr int kChainLength = 1500;  // three holds of the lock at least (kBatchHeaders each)

const JamRunCase kCases[] = {
    {"LiveThread", m("1") + m("2", "1") + m("3", "1") + m("4", "2"), "0/2/0 1/4/3 1/0/0 2/0/0", 4, 4, ""},
    // A deleted parent gets no replies, a deleted reply joins no chain, and
    // a purged record (two 0xFFFFFFFF words) is passed over; the deleted
    // headers' bytes, their links included, stay as they are.
    {"DeletedAndPurgedMessagesTakeNoPart",
     m("p") + m("q", "p", "state: deleted\nreply_to: 1\n") + m("r", "", "state: purged\n") + m("s", "p") +
         m("t", "q") + m("u", "r") + m("v", "q", "state: deleted\n"),
     "0/4/0 D - 1/0/0 0/0/0 0/0/0 D", 2, 4, ""},
    // Headers that a writer moved to the end of .jhr are linked there; their
    // old copies, marked deleted, are never written.
    {"MovedHeadersAreLinkedWhereTheIndexNamesThem",
     m("p", "", "state: moved\n") + m("c1", "p") + m("c2", "p", "state: moved\n") + m("g", "c2"),
     "0/2/0 1/0/3 1/4/0 3/0/0", 4, 4, ""},
    {"NumbersCountFromAHighBase",
     "area: base_msg_num 4294967292\n" + m("p") + m("c", "p") + m("x", "", "state: purged\n") + m("d", "c"),
     "0/4294967293/0 4294967292/4294967295/0 - 4294967293/0/0", 3, 3, ""},
    // A reply_to already set is kept whatever it names (another message, no
    // message, a deleted one, itself, a later one), and states the tree.
    {"ReplyToLinksAlreadySetAreKept",
     "area: base_msg_num 1001\n" + m("p") + m("q") + m("a", "p", "reply_to: 1002\n") +
         m("b", "p", "reply_to: 5000\n") + m("c", "p", "reply_to: 1007\n") + m("d", "p") +
         m("e", "", "state: deleted\n") + m("f", "", "reply_to: 1008\n") + m("g", "zzz", "reply_to: 1010\n") + m("h"),
     "0/1006/0 0/1003/0 1002/0/0 5000/0/0 1007/0/0 1001/0/0 D 1008/0/0 1010/0/0 0/1009/0", 4, 9,
     "\nWARNING: (@) Reply cycle: message 1008 names itself as its parent; left as it is.\n"},
    // Chains in the wrong order, naming deleted messages or the message
    // itself, and chain fields of messages in no chain, are put right.
    {"WrongChainsArePutRight",
     m("p", "", "reply_1st: 4\n") + m("a", "p", "reply_to: 1\nreply_next: 5\n") +
         m("x", "p", "state: deleted\nreply_to: 1\nreply_next: 4\n") + m("b", "p", "reply_to: 1\nreply_next: 2\n") +
         m("y", "", "state: deleted\n") + m("z", "", "reply_1st: 5\nreply_next: 4\n") +
         m("c", "p", "reply_to: 1\nreply_1st: 7\n"),
     "0/2/0 1/0/4 D 1/0/7 D 0/0/0 1/0/0", 5, 5, ""},
    // The highest holder of a MSGID keeps it; the warnings come highest
    // keeper first, the value after one space, control bytes escaped.
    {"DuplicateMsgidsKeepTheHighestHolder",
     m("dup") + m("a", "dup") + m("dup") + m("b", "dup") + m("", "", "msgid: 2:5020/9 x\\x01y\n") +
         m("", "", "msgid: 2:5020/9 x\\x01y\n") + m("c", "", "reply: 2:5020/9 x\\x01y\n"),
     "0/0/0 0/0/0 0/4/0 3/0/0 0/0/0 0/7/0 6/0/0", 4, 7,
     "\nWARNING: (@) 1 MSGID dupes: 2:5020/9 x\\x01y\n\nWARNING: (@) 1 MSGID dupes: 2:5020/1 dup\n"},
    // -C: every link of every live message becomes 0, deleted headers keep theirs.
    {"ClearEmptiesTheLinksOfLiveMessages",
     m("p", "", "reply_1st: 2\n") + m("a", "p", "reply_to: 1\nreply_next: 9\n") +
         m("b", "p", "state: deleted\nreply_to: 1\n") + m("c", "", "state: moved\nreply_to: 77\n") + m("d"),
     "0/0/0 0/0/0 D 0/0/0 0/0/0", 3, 4, "", true},
    {"EveryRecordDeleted", m("p", "", "state: deleted\n") + m("a", "p", "state: purged\n"), "D -", 0, 0, "", false,
     Shape::kScanEmpty},
    {"NoRecords", "# no messages\n", "", 0, 0, "", false, Shape::kEmpty},
    {"ManyHolds", chain_description(kChainLength), chain_links(kChainLength), kChainLength, kChainLength, ""},
};

std::string with_path(std::string text, const std::string& path) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
  return text;
}

class JamLinkRun : public testing::TestWithParam<JamRunCase> {
 protected:
  TempDir dir;
  std::string area = dir / "echo";

  // Runs kestran on the area (with -C through an AREAS.BBS ! line when
  // asked), logging its lock requests and writes into the log file.
  ProgramResult run(bool clear) {
    write_file(dir / "calls", "");
    ScopedEnv preload("LD_PRELOAD", CALL_LOG_SHIM);
    ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0");
    ScopedEnv log("KESTRAN_TEST_CALL_LOG", dir / "calls");
    if (!clear) return run_kestran({area});
    write_file(dir / "areas.bbs", "Sysop's areas\n!" + area + " JAMECHO\n");
    return run_kestran({"-A" + dir / "areas.bbs", "-C"});
  }
  std::string expected_out(const JamRunCase& c, int updated) const {
    switch (c.shape) {
      case Shape::kPass: return kBanner + pass_output(area, c.clear ? "Clear" : "Link", updated, c.live);
      case Shape::kScanEmpty: {
        char line[1024];
        std::snprintf(line, sizeof line, "%-30s Read\r", area.c_str());
        return kBanner + line + empty_line(area);
      }
      case Shape::kEmpty: break;
    }
    return kBanner + empty_line(area);
  }
};

TEST_P(JamLinkRun, LinksOnlyTheLinkBytesAndCountsEveryHoldThatWrote) {
  const JamRunCase& c = GetParam();
  write_file(dir / "area.txt", c.description);
  const ProgramResult w = run_sqtool({"write", "--jam", dir / "area.txt", area});
  ASSERT_EQ(w.status, 0) << w.err;
  const std::string jhr = read_file(area + ".jhr"), jdt = read_file(area + ".jdt"), jdx = read_file(area + ".jdx");
  ASSERT_GE(jhr.size(), 1024u);

  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass == 1 ? "first run" : "second run");
    const std::string before = read_file(area + ".jhr");
    const int updated = pass == 1 ? c.updated : 0;
    const ProgramResult r = run(c.clear);
    EXPECT_EQ(without_summary(r.out, c.live, updated), expected_out(c, updated));
    EXPECT_EQ(r.err, with_path(c.err, area));
    EXPECT_EQ(r.status, 0);

    const std::string after = read_file(area + ".jhr");
    EXPECT_TRUE(read_file(area + ".jdx") == jdx) << ".jdx changed";
    EXPECT_TRUE(read_file(area + ".jdt") == jdt) << ".jdt changed";
    EXPECT_EQ(diff_outside_live_jam_links(jhr, after, jdx), "");
    EXPECT_EQ(jam_links_text(after, jdx), c.links);
    EXPECT_EQ(jam_area_fault(area), "");

    const JamHolds holds = read_jam_hold_log(read_file(dir / "calls"));
    EXPECT_EQ(holds.fault, "");
    EXPECT_EQ(holds.link_writes, updated);
    EXPECT_EQ(holds.counter_writes, holds.writing_holds);
    EXPECT_EQ(jam_mod_counter(after), jam_mod_counter(before) + uint32_t(holds.writing_holds));
    EXPECT_EQ(holds.writing_holds > 0, updated > 0);
    if (updated >= kChainLength) {
      EXPECT_GE(holds.writing_holds, 3);
    }
    if (pass == 2) {
      EXPECT_TRUE(after == before) << "the second run changed byte " << first_difference(before, after);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Areas, JamLinkRun, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<JamRunCase>& p) { return std::string(p.param.name); });

}  // namespace
