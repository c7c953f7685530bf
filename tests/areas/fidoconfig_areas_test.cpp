// The choice of the areas of a tosser configuration that sqtool areas lists
// and kestran --fidoconfig links, and the walk that hands them to the area
// pass with a warning for every line left out.
#include "areas/fidoconfig_areas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "area_test_support.h"
#include "areas/fidoconfig.h"
#include "areas/fidoconfig_link.h"
#include "support/capture.h"

namespace {

using Files = std::map<std::string, std::string>;
using Paths = std::vector<std::string>;

// `text` read as the configuration "config", alone.
FidoConfig read_config(const std::string& text) {
  const Files files = {{"config", text}};
  ConfigFiles source;
  source.memory = &files;
  FidoConfig config;
  std::string err;
  EXPECT_TRUE(read_fidoconfig("config", source, &config, &err)) << err;
  return config;
}

// An area as the reader records it: a Squish area to link unless a case changes it.
ConfigArea area(const char* tag = "A", const char* path = "/a", const char* type = "Squish") {
  ConfigArea a;
  a.file = "config";
  a.line = 1;
  a.keyword = "EchoArea";
  a.tag = tag;
  a.path = path;
  a.type = type;
  return a;
}

TEST(ConfigAreaChoice, FormatOrTheFirstReasonThatApplies) {
  struct Case {
    const char* what;
    ConfigArea a;
    AreaFormat format;
    std::string reason;
    bool reported;
  };
  ConfigArea pass = area(), nolink = area(), unknown = area(), unknown_msg = area("A", "", "Msg");
  pass.pass = true;
  nolink.nolink = true;
  unknown.unknown = unknown_msg.unknown = "unknown variable X";
  ConfigArea jam_nolink = area("J", "/j", "Jam");
  jam_nolink.nolink = true;
  const std::string long_path(kConfigAreaPathMax + 1, 'p'), long_tag(kConfigAreaTagMax + 1, 't');
  const Case cases[] = {
      {"Squish", area(), AreaFormat::kSquish, "", false},
      {"JAM", area("J", "/j", "Jam"), AreaFormat::kJam, "", false},
      {"Msg", area("M", "/m", "Msg"), AreaFormat::kNone, "Msg", false},
      {"another type", area("H", "/h", "Hudson"), AreaFormat::kNone, "-b Hudson", false},
      {"no tag", area("", "/a"), AreaFormat::kNone, "no path", false},
      {"no path", area("A", ""), AreaFormat::kNone, "no path", false},
      {"passthrough", pass, AreaFormat::kNone, "passthrough", false},
      {"-nolink", nolink, AreaFormat::kNone, "-nolink", false},
      {"JAM -nolink", jam_nolink, AreaFormat::kNone, "-nolink", false},
      {"a value not known", unknown, AreaFormat::kNone, "unknown variable X", true},
      {"a value not known comes before all else", unknown_msg, AreaFormat::kNone, "unknown variable X", true},
      {"white space in the path", area("A", "/a b"), AreaFormat::kNone, "white space in the path", true},
      {"path of the longest length", area("A", std::string(kConfigAreaPathMax, 'p').c_str(), "Jam"),
       AreaFormat::kJam, "", false},
      {"path too long", area("A", long_path.c_str()), AreaFormat::kNone, "path longer than 255 characters", true},
      {"white space in the tag", area("A\tB"), AreaFormat::kNone, "white space in the tag", true},
      {"tag too long", area(long_tag.c_str(), "/a", "Jam"), AreaFormat::kNone, "tag longer than 128 characters",
       true},
      {"a long path of a Msg area is not told", area("A", long_path.c_str(), "Msg"), AreaFormat::kNone, "Msg",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AreaChoice got = choose_config_area(c.a);
    EXPECT_EQ(got.format, c.format);
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_EQ(got.reported, c.reported);
  }
  // A NUL would end the path string that the area pass gets, so it is told like white space.
  ConfigArea nul = area();
  nul.path = std::string("/a\0b", 4);
  const AreaChoice got = choose_config_area(nul);
  EXPECT_EQ(got.format, AreaFormat::kNone);
  EXPECT_EQ(got.reason, "white space in the path");
  EXPECT_TRUE(got.reported);
}

// The areas of netmail, bad mail and dupes have message bases of a type
// that is linked, but hold no threads: each is left out for its keyword,
// quietly, before all else, even a value that is not known.
TEST(ConfigAreaChoice, NetmailBadAndDupeAreasAreLeftOutForTheirKeyword) {
  struct Case {
    const char* keyword;
    std::string reason;
  };
  const Case cases[] = {{"NetmailArea", "netmail"}, {"BadArea", "bad mail"}, {"DupeArea", "dupes"}};
  for (const Case& c : cases) {
    for (const char* type : {"Squish", "Jam"}) {
      SCOPED_TRACE(std::string(c.keyword) + " " + type);
      ConfigArea a = area("X", "/x", type);
      a.keyword = c.keyword;
      AreaChoice got = choose_config_area(a);
      EXPECT_EQ(got.format, AreaFormat::kNone);
      EXPECT_EQ(got.reason, c.reason);
      EXPECT_FALSE(got.reported);
      a.unknown = "unknown variable X";
      got = choose_config_area(a);
      EXPECT_EQ(got.reason, c.reason);
      EXPECT_FALSE(got.reported);
    }
  }
}

// Each note stands before the first area read after it, and the notes
// after the last area come last.
TEST(ConfigItems, NotesStandInFileOrderAmongTheAreas) {
  const FidoConfig config = read_config(
      "EchoArea CMD1 `a`\nEchoArea A /a\nset X=`b`\nset Y=`c`\nEchoArea B /b\nEchoArea C /c\nif `d`==x\nendif\n");
  std::vector<std::string> order;
  for (const ConfigItem& item : config_items(config)) {
    ASSERT_NE(item.note == nullptr, item.area == nullptr);
    order.push_back(item.note ? "note " + std::to_string(item.note->line) : "area " + item.area->tag);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"note 1", "area A", "note 3", "note 4", "area B", "area C", "note 7"}));
  EXPECT_TRUE(config_items(FidoConfig{}).empty());
}

class ConfigLink : public AreaSelectionTest {};

// The walk over a configuration of every kind of line: Squish and JAM
// areas are offered in file order; notes and areas left out with a told
// reason give a warning each, in file order among the echoes; other areas
// pass silently.
TEST_F(ConfigLink, OffersTheChosenAreasAndWarnsOfTheLinesLeftOut) {
  unsetenv("KESTRAN_TEST_UNSET");
  const FidoConfig config = read_config(
      "EchoArea SQ /sq -b Squish\n"
      "EchoArea MSG /msg\n"
      "LocalArea JAM /jam -b Jam\n"
      "EchoArea BLANK \"/a b\" -b Squish\n"
      "EchoArea CMD `pwd` -b Squish\n"
      "EchoArea NOL /nol -b Squish -nolink\n"
      "EchoArea UNK [KESTRAN_TEST_UNSET]/u -b Squish\n"
      "EchoArea LAST /last -b Squish\n");
  const std::string warnings =
      "\nWARNING: config:4: EchoArea BLANK: left out: white space in the path.\n"
      "\nWARNING: config:5: back-quoted command not run; line skipped.\n"
      "\nWARNING: config:7: EchoArea UNK: left out: unknown variable KESTRAN_TEST_UNSET.\n";
  TextStream tag_file("jam\nLAST\n");
  char* tags = read_tag_list_stream(tag_file.file);
  ASSERT_NE(tags, nullptr);
  struct Case {
    const char* what;
    const char* tags;
    int show;
    Paths paths;
    std::string out;
  };
  const Case cases[] = {
      {"every area", nullptr, 0, {"/sq", "/jam", "/last"}, ""},
      {"the tags of a list, echoed", tags, 1, {"/jam", "/last"}, "<SQ>\n<JAM>\n<LAST>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stub_link_area_reset();
    show_tags = c.show;
    capture_begin();
    EXPECT_EQ(link_config_areas(config, c.tags), 1);
    const Captured printed = capture_end();
    EXPECT_EQ(stub_link_area_paths(), c.paths);
    EXPECT_EQ(printed.out, c.out);
    EXPECT_EQ(printed.err, warnings);
  }
  std::free(tags);
}

// kestran passes the areas of netmail, bad mail and dupes over without a
// word, whatever their lines hold, as sqtool lists them.
TEST_F(ConfigLink, NetmailBadAndDupeAreasPassSilently) {
  unsetenv("KESTRAN_TEST_UNSET");
  const FidoConfig config = read_config(
      "NetmailArea NETMAIL /net -b Squish\nBadArea BAD [KESTRAN_TEST_UNSET]/bad -b Squish\n"
      "dupearea DUPES \"/du pe\" -b Jam\nEchoArea A /a -b Squish\n");
  ASSERT_EQ(config.areas.size(), 4u);
  EXPECT_EQ(config.areas[2].keyword, "DupeArea");
  capture_begin();
  EXPECT_EQ(link_config_areas(config, nullptr), 1);
  const Captured printed = capture_end();
  EXPECT_EQ(stub_link_area_paths(), (Paths{"/a"}));
  EXPECT_EQ(printed.err, "");
}

// When link_area answers 0, nothing later is offered or printed.
TEST_F(ConfigLink, StopsWhenTheAreaPassSaysSo) {
  const FidoConfig config = read_config(
      "EchoArea A /a -b Squish\nEchoArea B /b -b Jam\nEchoArea CMD `x`\nEchoArea C /c -b Squish\n");
  stub_link_area_reset(2);
  capture_begin();
  EXPECT_EQ(link_config_areas(config, nullptr), 0);
  const Captured printed = capture_end();
  EXPECT_EQ(stub_link_area_paths(), (Paths{"/a", "/b"}));
  EXPECT_EQ(printed.err, "");
}

}  // namespace
