// The Squish configuration reader over text: which EchoArea lines reach
// link_area, with which path, and what show_tags echoes.
#include "areas/squish_config.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "area_test_support.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

using ConfigCase = ReaderCase;
using Paths = std::vector<std::string>;

class SquishConfigTable : public AreaSelectionTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(SquishConfigTable, PassesSelectedAreas) { check_reader_row(read_squish_config_stream, GetParam()); }

const std::string kLine = "EchoArea MYECHO c:\\mail\\myecho -$";
const std::string kTag128(128, 'T');

// A selected line continued by node addresses to 1500 characters.
std::string line_of_1500() {
  std::string line = kLine;
  for (int node = 1; line.size() < 1500; ++node) line += " 2:5020/" + std::to_string(node);
  line.resize(1500);
  return line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SquishConfigTable,
    ::testing::Values(
        ConfigCase{"plain_area_line", kLine + "\n", {}, 1, {"c:\\mail\\myecho"}, "<MYECHO>\n"},
        ConfigCase{"keyword_in_any_case",
                   "echoarea A c:\\a -$\nECHOAREA B c:\\b -$\neChOaReA C c:\\c -$\n", {}, 0,
                   {"c:\\a", "c:\\b", "c:\\c"}, ""},
        ConfigCase{"other_keywords_skipped",
                   "NetArea A c:\\a -$\nEchoAreas B c:\\b -$\nEchoAre C c:\\c -$\nBadArea D c:\\d -$\n", {}, 1,
                   {}, ""},
        ConfigCase{"dollar_anywhere_in_flags", "EchoArea A c:\\a -$g\nEchoArea B c:\\b $\nEchoArea C c:\\c -p$\n",
                   {}, 0, {"c:\\a", "c:\\b", "c:\\c"}, ""},
        ConfigCase{"dollar_as_tenth_flag_char", "EchoArea A c:\\a -12345678$\n", {}, 0, {"c:\\a"}, ""},
        ConfigCase{"dollar_after_tenth_flag_char", "EchoArea A c:\\a -123456789$\n", {}, 1, {}, ""},
        ConfigCase{"only_fourth_word_counts", "EchoArea MYECHO c:\\mail\\myecho -0 -$\n", {}, 1, {}, ""},
        ConfigCase{"words_after_fourth_ignored", "EchoArea A c:\\a -$ -0 2:5020/1 2:5020/2\n", {}, 0, {"c:\\a"},
                   ""},
        ConfigCase{"no_fourth_word", "EchoArea MYECHO c:\\mail\\myecho\nEchoArea MYECHO c:\\mail\\myecho", {}, 1, {},
                   ""},
        ConfigCase{"node_address_as_fourth_word", "EchoArea MYECHO c:\\mail\\myecho 2:5020/1\n", {}, 1, {}, ""},
        ConfigCase{"comments_skipped", ";EchoArea A c:\\a -$\n; EchoArea B c:\\b -$\n% EchoArea C c:\\c -$\n", {},
                   1, {}, ""},
        ConfigCase{"empty_file", "", {}, 1, {}, ""},
        ConfigCase{"comments_and_blank_lines_only", "; Squish configuration\n\n   \n\t\n;EchoArea\n", {}, 1, {},
                   ""},
        ConfigCase{"white_space_around_words", "  \tEchoArea\tA  \t c:\\a\t-$  \n", {}, 0, {"c:\\a"}, ""},
        ConfigCase{"last_line_without_line_feed", "EchoArea A c:\\a -$\nEchoArea B c:\\b -$", {}, 0,
                   {"c:\\a", "c:\\b"}, ""},
        ConfigCase{"cr_lf_lines", "EchoArea A c:\\a -$\r\nEchoArea B c:\\b -$\r\n", {}, 1, {"c:\\a", "c:\\b"},
                   "<A>\n<B>\n"},
        ConfigCase{"final_1a_after_line_feed", "EchoArea A c:\\a -$\r\n\x1A", {}, 0, {"c:\\a"}, ""},
        ConfigCase{"final_1a_after_last_word", "EchoArea A c:\\a -$\x1A", {}, 0, {"c:\\a"}, ""},
        // A 0x1A that is not the last byte is data: it stays in the word
        // it touches, and the lines after it are read.
        ConfigCase{"inner_1a_is_data", "EchoArea A c:\\a\x1A -$\n\x1A\nEchoArea B c:\\b -$\n", {}, 0,
                   {"c:\\a\x1A", "c:\\b"}, ""},
        ConfigCase{"same_line_twice_passed_twice", kLine + "\n" + kLine + "\n", {}, 0,
                   {"c:\\mail\\myecho", "c:\\mail\\myecho"}, ""},
        // The tag word is cut after 128 characters: "XY" becomes the path
        // and the first ten characters of the third word the flags.
        ConfigCase{"tag_of_130_with_dollar_in_first_ten_of_third", "EchoArea " + kTag128 + "XY d:\\ma$l\\echo -0\n",
                   {}, 1, {"XY"}, "<" + kTag128 + ">\n"},
        ConfigCase{"tag_of_130_with_dollar_after_ten_of_third",
                   "EchoArea " + kTag128 + "XY c:\\mail\\myecho$ -$\n", {}, 1, {}, ""},
        ConfigCase{"path_of_256_passed_whole", "EchoArea A c:\\" + std::string(253, 'p') + " -$\n", {}, 0,
                   {"c:\\" + std::string(253, 'p')}, ""},
        // Cut after 256 characters, the path would name another area: with
        // a '$' in the word after it the line is reported with its whole
        // path and not linked; without one it is no Squish area and is
        // skipped, also when the path's remainder holds a '$'.
        ConfigCase{"path_over_256_not_linked", "EchoArea A c:\\" + std::string(253, 'p') + "q -$\n" + kLine + "\n",
                   {}, 1, {"c:\\mail\\myecho"}, "<MYECHO>\n",
                   "\nERROR: (c:\\" + std::string(253, 'p') + "q) Area path longer than 256 characters, area not linked.\n"},
        ConfigCase{"path_over_256_of_other_format_skipped", "EchoArea A c:\\" + std::string(253, 'p') + "q$ -0\n",
                   {}, 0, {}, ""},
        ConfigCase{"path_over_256_without_flags_skipped", "EchoArea A c:\\" + std::string(253, 'p') + "q$\n", {}, 0,
                   {}, ""},
        ConfigCase{"keyword_over_15_spills_into_tag", "EchoAreaEchoArea A c:\\a -$\n", {}, 1, {}, ""},
        // 1023 characters are read, the remaining 477 are a line of node
        // addresses of their own, which is skipped.
        ConfigCase{"line_of_1500_passed_once", line_of_1500() + "\nEchoArea NEXT c:\\next -$\n", {}, 1,
                   {"c:\\mail\\myecho", "c:\\next"}, "<MYECHO>\n<NEXT>\n"},
        ConfigCase{"piece_after_1023_is_a_line", ";" + std::string(1022, 'x') + "EchoArea SPLIT c:\\split -$\n", {},
                   1, {"c:\\split"}, "<SPLIT>\n"},
        ConfigCase{"tag_list_folds_letters", "EchoArea myecho c:\\my -$\n", "MYECHO\n", 0, {"c:\\my"}, ""},
        ConfigCase{"tags_echoed_before_filter", "EchoArea myecho c:\\my -$\nEchoArea OTHER c:\\other -$\n",
                   "MYECHO\n", 1, {"c:\\my"}, "{MYECHO}\n<myecho>\n<OTHER>\n"},
        ConfigCase{"unselected_line_not_echoed", "EchoArea A c:\\a -0\nEchoArea B c:\\b -$\n", "B\n", 1,
                   {"c:\\b"}, "{B}\n<B>\n"},
        ConfigCase{"tag_listed_twice_links_once", "EchoArea A c:\\a -$\n", "A\na\n", 0, {"c:\\a"}, ""},
        ConfigCase{"empty_tag_list_selects_none", kLine + "\n", "", 1, {}, "<MYECHO>\n"},
        ConfigCase{"tag_list_of_empty_lines_selects_none", kLine + "\n", "\n\r\n\n", 0, {}, ""},
        ConfigCase{"listed_tag_with_trailing_space_selects_none", kLine + "\n", "MYECHO \n", 0, {}, ""},
        ConfigCase{"list_order_of_file_kept", "EchoArea B c:\\b -$\nEchoArea A c:\\a -$\n", "A\nB\n", 0,
                   {"c:\\b", "c:\\a"}, ""},
        ConfigCase{"only_ascii_folded_in_tags", "EchoArea \xE4" "cho c:\\a -$\n", "\xC4" "CHO\n", 0, {}, ""}),
    RowName());

// A Unix tosser configuration given to -S links nothing, since its areas
// are marked by -b, not by the $ of the flags: a file read to its end that
// had no Squish area line but such lines says to read it with
// --fidoconfig. One Squish area line, a stop or a file cut short keep the
// hint back; the tag list does not count.
TEST_F(AreaSelectionTest, ATosserConfigurationGetsAHint) {
  TempDir dir;
  const std::string path = dir / "config";
  auto hint = [&path](int lines) {
    return "\nWARNING: " + path + " holds no Squish area line but " + std::to_string(lines) +
           " lines of a Unix tosser configuration (EchoArea TAG PATH -b TYPE): read it with --fidoconfig=" + path +
           ".\n";
  };
  struct Case {
    const char* what;
    std::string content;
    std::optional<std::string> tags;
    Paths paths;
    std::string err;
  };
  const Case cases[] = {
      {"a tosser configuration", "EchoAreaDefaults -b Squish\nEchoArea A /a -b Squish 2:5020/1\n"
       "localarea L /l -B jam\nEchoArea M /m\nNetmailArea N /n -b Squish\nBadArea B /b\n", std::nullopt, {},
       hint(4)},
      {"the same through a tag list", "EchoArea A /a -b Squish\nLocalArea L /l -b Jam\n", "A\n", {}, hint(2)},
      {"a Squish configuration", "EchoArea A c:\\a -$\nEchoArea B c:\\b -0\n", std::nullopt, {"c:\\a"}, ""},
      {"one Squish area line among them", "EchoArea A /a -$ -b Squish\nEchoArea B /b -b Squish\n", "B\n", {}, ""},
      {"no area line at all", "; EchoArea A /a -b Squish\nNetArea N /n -b Squish\n", std::nullopt, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stub_link_area_reset();
    ASSERT_TRUE(write_file(path, c.content));
    if (c.tags) {
      ASSERT_TRUE(write_file(dir / "tags", *c.tags));
    }
    capture_begin();
    read_squish_config(path.c_str(), c.tags ? (dir / "tags").c_str() : nullptr);
    const Captured printed = capture_end();
    EXPECT_EQ(stub_link_area_paths(), c.paths);
    EXPECT_EQ(printed.err, c.err);
  }
  ASSERT_TRUE(write_file(path, "EchoArea A /a -b Squish\n"));
  stop_signal = SIGINT;
  capture_begin();
  read_squish_config(path.c_str(), nullptr);
  EXPECT_EQ(capture_end().err, "\nWARNING: " + path + ": Stopped by SIGINT while it was read.\n");
}

}  // namespace
