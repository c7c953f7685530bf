// Reply cycles, with the real binary on both formats: another program has
// made a message a reply to a later one, and the ids make that later message
// (or one of its descendants) a reply to the first. The run never writes the
// link that would close the cycle (the one of the lowest-numbered reply in
// it), keeps every link that was there, and warns; a cycle of links that
// were there is left as it is and reported the same way. Afterwards no chain
// of reply-to links returns to where it began, a second run prints the same
// lines and writes nothing, and --quiet prints none of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_checks.h"
#include "support/jam_area_checks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// One message: its MSGID "2:5020/1 <n>", the message whose MSGID its REPLY names (0: none), and the message
// its reply-to names as stored before the run (0: none).
struct Msg {
  unsigned reply;
  unsigned link;
};

struct CycleCase {
  const char* name;
  std::vector<Msg> msgs;               // message 1 first
  std::vector<unsigned> parents;       // each message's parent after the run (0: none)
  std::string err;                     // standard error, '@' for the area's path
};

void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

std::vector<unsigned> chain_back(unsigned n) {
  std::vector<unsigned> p(n, 0);
  for (unsigned i = 2; i <= n; ++i) p[i - 1] = i - 1;
  return p;
}

std::vector<CycleCase> cycle_cases() {
  // Over many: 1 names 10 as its parent, and the ids make each of 2..10 a reply to the one before.
  std::vector<Msg> many = {{0, 10}};
  for (unsigned i = 2; i <= 10; ++i) many.push_back({i - 1, 0});
  std::vector<unsigned> many_parents = chain_back(10);
  many_parents[0] = 10;
  many_parents[1] = 0;
  return {
      {"ForwardLinkOverOne",
       {{0, 2}, {1, 0}, {1, 0}},
       {2, 0, 1},
       "\nWARNING: (@) Reply cycle: message 2 not linked to message 1, whose reply-to links lead back to it.\n"},
      {"ForwardLinkOverTwo",
       {{0, 3}, {1, 0}, {2, 0}},
       {3, 0, 2},
       "\nWARNING: (@) Reply cycle: message 2 not linked to message 1, whose reply-to links lead back to it.\n"},
      {"ForwardLinkOverMany", many, many_parents,
       "\nWARNING: (@) Reply cycle: message 2 not linked to message 1, whose reply-to links lead back to it.\n"},
      {"CycleOfLinksThatWereThere",
       {{0, 3}, {0, 1}, {0, 2}, {1, 0}},
       {3, 1, 2, 1},
       "\nWARNING: (@) Reply cycle: messages 1, 3 and 2 name each other as parents; left as they are.\n"},
      {"MessageNamingItself",
       {{0, 0}, {1, 2}, {1, 0}},
       {0, 2, 1},
       "\nWARNING: (@) Reply cycle: message 2 names itself as its parent; left as it is.\n"},
  };
}

std::string with_path(std::string text, const std::string& path) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
  return text;
}

class ReplyCycleRun : public testing::TestWithParam<std::tuple<CycleCase, bool>> {
 protected:
  TempDir dir;
  std::string area = dir / "echo";

  // Writes the area of `c` in the format asked for.
  void write_area(const CycleCase& c, bool jam) {
    std::string d;
    for (std::size_t i = 0; i < c.msgs.size(); ++i) {
      const std::string id = "2:5020/1 " + std::to_string(i + 1);
      const std::string reply = "2:5020/1 " + std::to_string(c.msgs[i].reply);
      d += "message\nsubject: About " + std::to_string(i + 1) + "\n";
      if (jam) {
        d += "msgid: " + id + "\n";
        if (c.msgs[i].reply != 0) d += "reply: " + reply + "\n";
        if (c.msgs[i].link != 0) d += "reply_to: " + std::to_string(c.msgs[i].link) + "\n";
      } else {
        d += "control: ^AMSGID: " + id + "\n";
        if (c.msgs[i].reply != 0) d += "control: ^AREPLY: " + reply + "\n";
        if (c.msgs[i].link != 0) d += "replyto: " + std::to_string(c.msgs[i].link) + "\n";
      }
      d += "text: Hello.\n";
    }
    write_file(dir / "area.txt", d);
    std::vector<std::string> args = {"write"};
    if (jam) args.push_back("--jam");
    args.push_back(dir / "area.txt");
    args.push_back(area);
    ASSERT_EQ(run_sqtool(args).status, 0);
  }

  // Each message's parent as stored (message numbers and unique ids are the same in these areas).
  std::vector<unsigned> parents(bool jam) {
    std::vector<unsigned> p;
    if (jam) {
      for (const JamRecordLinks& r : jam_record_links(read_file(area + ".jhr"), read_file(area + ".jdx"))) {
        p.push_back(r.reply_to);
      }
    } else {
      for (const StoredLinks& l : read_links(area)) p.push_back(l.replyto);
    }
    return p;
  }
};

// Whether following the parents from some message comes back to it.
bool has_cycle(const std::vector<unsigned>& parent) {
  for (unsigned s = 1; s <= parent.size(); ++s) {
    unsigned v = parent[s - 1];
    for (std::size_t steps = 0; v != 0 && v <= parent.size() && steps <= parent.size(); ++steps) {
      if (v == s) return true;
      v = parent[v - 1];
    }
  }
  return false;
}

TEST_P(ReplyCycleRun, NoRunClosesACycleAndTheSecondRunWritesNothing) {
  const auto& [c, jam] = GetParam();
  write_area(c, jam);
  const std::string main_file = area + (jam ? ".jhr" : ".sqd");
  const std::string err = with_path(c.err, area);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string before = read_file(main_file);
    const ProgramResult r = run_kestran({area});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(parents(jam), c.parents);
    const bool cycle_was_there = c.err.find("left as") != std::string::npos;
    EXPECT_EQ(has_cycle(parents(jam)), cycle_was_there);
    if (run == 2) {
      EXPECT_EQ(first_difference(before, read_file(main_file)), -1) << "the second run wrote";
      EXPECT_NE(r.out.find("Updated   0/"), std::string::npos) << r.out;
    }
  }
  const ProgramResult quiet = run_kestran({"--quiet", area});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

// A relink makes the links that -C and a link run make, with the link run's
// warnings, and leaves no cycle: the links other programs set go, and the
// ids alone never close one, since a reply's parent comes before it; a
// second relink writes nothing.
TEST_P(ReplyCycleRun, RelinkEqualsClearingThenLinking) {
  const auto& [c, jam] = GetParam();
  const std::string oracle = dir / "oracle";
  write_area(c, jam);
  const std::vector<const char*> files =
      jam ? std::vector<const char*>{".jhr", ".jdt", ".jdx"} : std::vector<const char*>{".sqd", ".sqi"};
  for (const char* ext : files) ASSERT_TRUE(write_file(oracle + ext, read_file(area + ext)));
  ASSERT_TRUE(write_file(dir / "areas.bbs", std::string(jam ? "!" : "$") + oracle + " ORACLE\n"));
  ASSERT_EQ(run_kestran({"-A" + dir / "areas.bbs", "-C"}).status, 0);
  const ProgramResult linked = run_kestran({oracle});
  ASSERT_EQ(linked.status, 0);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("relink " + std::to_string(run));
    const std::string before = read_file(area + (jam ? ".jhr" : ".sqd"));
    const ProgramResult r = run_kestran({"--relink", area});
    EXPECT_EQ(r.status, 0);
    std::string err = linked.err;
    for (std::size_t at; (at = err.find(oracle)) != std::string::npos;) err.replace(at, oracle.size(), area);
    EXPECT_EQ(r.err, err);
    if (jam) {
      std::string a = read_file(area + ".jhr"), b = read_file(oracle + ".jhr");
      ASSERT_GE(a.size(), 12u);
      b.replace(8, 4, a, 8, 4);
      EXPECT_EQ(first_difference(a, b), -1);
      EXPECT_EQ(read_file(area + ".jdx"), read_file(oracle + ".jdx"));
    } else {
      EXPECT_EQ(first_difference(read_file(area + ".sqd"), read_file(oracle + ".sqd")), -1);
      EXPECT_EQ(read_file(area + ".sqi"), read_file(oracle + ".sqi"));
    }
    EXPECT_FALSE(has_cycle(parents(jam))) << "the links that other programs set go, cycles with them";
    if (run == 2) {
      EXPECT_EQ(first_difference(before, read_file(area + (jam ? ".jhr" : ".sqd"))), -1) << "the second relink wrote";
      EXPECT_NE(r.out.find("Updated   0/"), std::string::npos) << r.out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyCycleRun, testing::Combine(testing::ValuesIn(cycle_cases()), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<CycleCase, bool>>& p) {
                           return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) ? "Jam" : "Squish");
                         });

}  // namespace
