// The bundled demo, run as a sysop would: its areas are written from
// demo/*.txt with sqtool, its configuration files point at them, and the
// real binary's output and the resulting headers are compared exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/e2e_checks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

const std::string kDemo = std::string(KESTRAN_SOURCE_DIR) + "/demo/";

// `text` with every @DEMO_DIR@ replaced by `dir`.
std::string with_dir(std::string text, const std::string& dir) {
  const std::string key = "@DEMO_DIR@";
  for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), dir);
  return text;
}

const std::vector<StoredLinks> kGeneralLinked = {
    links(1, 0, {2}), links(2, 1, {3}), links(3, 2, {5}), links(4, 0),
    links(5, 3),      links(6, 0),      links(7, 0, {8}), links(8, 7)};
const std::vector<StoredLinks> kGeneralUnlinked = {links(1, 0), links(2, 0), links(3, 0), links(4, 0),
                                                   links(5, 0), links(6, 0), links(7, 0), links(8, 0)};
const std::vector<StoredLinks> kCookingLinked = {links(1, 0, {3, 2}), links(2, 1), links(3, 1)};

class DemoRun : public testing::Test {
 protected:
  TempDir dir;
  std::string general = dir / "general", cooking = dir / "cooking", empty = dir / "empty";
  std::string gardening = dir / "gardening";

  void SetUp() override {
    for (const char* area : {"general", "cooking", "empty"}) {
      ProgramResult w = run_sqtool({"write", kDemo + area + ".txt", dir / area});
      ASSERT_EQ(w.status, 0) << w.err;
    }
    ProgramResult w = run_sqtool({"write", "--jam", kDemo + "gardening.txt", gardening});
    ASSERT_EQ(w.status, 0) << w.err;
    ASSERT_TRUE(write_file(dir / "squish.cfg", with_dir(read_file(kDemo + "squish.cfg.in"), dir.path)));
    ASSERT_TRUE(write_file(dir / "areas.bbs", with_dir(read_file(kDemo + "areas.bbs.in"), dir.path)));
    ASSERT_TRUE(write_file(dir / "echotoss.log", read_file(kDemo + "echotoss.log")));
  }
};

TEST_F(DemoRun, SquishConfigurationLinksEverySquishArea) {
  ProgramResult r = run_kestran({"-S" + dir / "squish.cfg"});
  EXPECT_EQ(without_summary(r.out), kBanner + pass_output(general, "Link", 6, 8) +
                                        pass_output(cooking, "Link", 3, 3) + empty_line(empty));
  EXPECT_EQ(r.err, "\nWARNING: (" + general + ") 1 MSGID dupes: 2:5020/400 6a1b0004\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_links(general), kGeneralLinked);
  EXPECT_EQ(read_links(cooking), kCookingLinked);
  EXPECT_TRUE(read_links(empty).empty());
}

TEST_F(DemoRun, AreasBbsWithTagFileLinksOnlyTheListedArea) {
  ProgramResult r = run_kestran({"-A" + dir / "areas.bbs", "-F" + dir / "echotoss.log", "-D"});
  EXPECT_EQ(without_summary(r.out), kBanner + "{COOKING}\n<GENERAL>\n<COOKING>\n" + pass_output(cooking, "Link", 3, 3) +
                                        "<EMPTY>\n<GARDENING>\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_links(general), kGeneralUnlinked);
  EXPECT_EQ(read_links(cooking), kCookingLinked);
}

TEST_F(DemoRun, BothReadersShareOneTagFileAndClearMode) {
  ASSERT_EQ(run_kestran({"-S" + dir / "squish.cfg"}).status, 0);
  // -S first, then -A, each loading the tag file itself; only COOKING is
  // selected, once by each reader, and cleared twice (the second time there
  // is nothing left to clear).
  ProgramResult r = run_kestran({"-A" + dir / "areas.bbs", "-S" + dir / "squish.cfg",
                                 "-F" + dir / "echotoss.log", "-C", "-D"});
  EXPECT_EQ(without_summary(r.out), kBanner + "{COOKING}\n<GENERAL>\n<COOKING>\n" +
                                        pass_output(cooking, "Clear", 3, 3) + "<EMPTY>\n" +
                                        "{COOKING}\n<GENERAL>\n<COOKING>\n" +
                                        pass_output(cooking, "Clear", 0, 3) + "<EMPTY>\n<GARDENING>\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_links(general), kGeneralLinked);
  EXPECT_EQ(read_links(cooking), (std::vector<StoredLinks>{links(1, 0), links(2, 0), links(3, 0)}));
}

// The demo's AREAS.BBS names a JAM area with a ! line: it is linked in the
// same run as the Squish areas, its chains made from the reply_to links, its
// deleted message passed over.
TEST_F(DemoRun, AreasBbsLinksItsJamAreaBesideTheSquishOnes) {
  ProgramResult r = run_kestran({"-A" + dir / "areas.bbs"});
  EXPECT_EQ(without_summary(r.out, 8 + 3 + 5, 6 + 3 + 4),
            kBanner + pass_output(general, "Link", 6, 8) + pass_output(cooking, "Link", 3, 3) + empty_line(empty) +
                pass_output(gardening, "Link", 4, 5));
  EXPECT_EQ(r.err, "\nWARNING: (" + general + ") 1 MSGID dupes: 2:5020/400 6a1b0004\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(run_sqtool({"dump", gardening}).out,
            "messages: 6\n"
            "1 live reply_to=0 reply_1st=2 reply_next=0 msgid=2:5020/600 6a1d0001\n"
            "2 live reply_to=1 reply_1st=3 reply_next=5 msgid=2:5020/700 6a1d0002 reply=2:5020/600 6a1d0001\n"
            "3 live reply_to=2 reply_1st=0 reply_next=0 msgid=2:5020/100 6a1d0003 reply=2:5020/700 6a1d0002\n"
            "4 deleted or empty\n"
            "5 live reply_to=1 reply_1st=0 reply_next=0 msgid=2:5020/400 6a1d0005 reply=2:5020/600 6a1d0001\n"
            "6 live reply_to=0 reply_1st=0 reply_next=0 msgid=2:5020/300 6a1d0006 reply=2:5020/900 6a1c00ff\n");
  EXPECT_EQ(without_summary(run_kestran({"-A" + dir / "areas.bbs"}).out),
            kBanner + pass_output(general, "Link", 0, 8) + pass_output(cooking, "Link", 0, 3) + empty_line(empty) +
                pass_output(gardening, "Link", 0, 5));
}

}  // namespace
