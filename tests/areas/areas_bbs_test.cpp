// The AREAS.BBS reader over text: which $-lines (Squish) and !-lines (JAM)
// reach link_area, with which path, and what show_tags echoes.
#include "areas/areas_bbs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "area_test_support.h"
#include "support/capture.h"

namespace {

using AreasBbsCase = ReaderCase;

// The fixture's SetUp clears show_tags and the paths the stub has recorded before each row, so a
// row's expected paths hold only what its own text led to, and rows can run in any order or alone.
class AreasBbsTable : public AreaSelectionTest, public ::testing::WithParamInterface<AreasBbsCase> {};

// The text reaches the reader through temporary streams, so no row depends on a file name. Each
// row must end with the answer 1, also one whose path is too long: that line is reported and the
// reading goes on. A row with {} for its tag file passes a null list, which lets every marked line
// with a good path through, while an empty string gives a list without entries, which lets none
// through.
TEST_P(AreasBbsTable, PassesSelectedAreas) { check_reader_row(read_areas_bbs_stream, GetParam()); }

// The marker in front makes this a word of 256 characters, the longest that is passed on: 1 + 255.
// The row that appends one x reaches 257 and expects the error line instead, so the two rows hold
// the limit from both sides.
const std::string kPath255(255, 'p');
// Behind a marker and kPath255 it makes a word of 300 characters: 1 + 255 + 44. Its letter differs
// from the path's, so if the excess were split off and read as the next word, it would show up as
// an echoed tag.
const std::string kTag44(44, 'T');

// Values follow the fields of ReaderCase: name, content, tag file, show_tags, paths, output,
// errors. Names become part of the test names, so they must be unique and hold only letters,
// digits and underscores. In the output, {TAG} comes from loading the tag file and so stands
// before every <TAG>, which comes from an area line even when the list then rejects it. In the row
// piece_after_1023_is_a_line, the semicolon and 1022 letters fill one piece of 1023 characters, so
// the dollar sign begins the next piece and counts as the start of a line, outside the comment.
INSTANTIATE_TEST_SUITE_P(
    Cases, AreasBbsTable,
    ::testing::Values(
        AreasBbsCase{"dollar_line_with_nodes", "$c:\\mail\\myecho MYECHO 2:5020/1 2:5020/2\n", {}, 1,
                     {"c:\\mail\\myecho"}, "<MYECHO>\n"},
        AreasBbsCase{"lines_not_selected",
                     "c:\\mail\\myecho MYECHO\n$c:\\mail\\one\n;$c:\\x X\n ; $c:\\y Y\n#c:\\z Z\n", {}, 1, {}, ""},
        AreasBbsCase{"first_line_handled_like_others", "$c:\\first FIRST\n$c:\\second SECOND\n", {}, 0,
                     {"c:\\first", "c:\\second"}, ""},
        AreasBbsCase{"bbs_name_line_skipped", "My BBS ! John Sysop\n$c:\\a A 2:5020/1\n", {}, 0, {"c:\\a"}, ""},
        AreasBbsCase{"lone_dollar_gives_empty_path", "$ c:\\mail\\myecho MYECHO\n", {}, 1, {""},
                     "<c:\\mail\\myecho>\n"},
        AreasBbsCase{"path_word_of_256_passed_whole", "$" + kPath255 + " MYECHO\n", {}, 1, {kPath255},
                     "<MYECHO>\n"},
        // Cut after 256 characters, the path word would name another area:
        // the line is reported with its whole path and not linked.
        AreasBbsCase{"path_word_of_300_not_linked", "$" + kPath255 + kTag44 + " MYECHO\n$c:\\b B\n", {}, 1,
                     {"c:\\b"}, "<B>\n",
                     "\nERROR: (" + kPath255 + kTag44 + ") Area path longer than 255 characters, area not linked.\n"},
        AreasBbsCase{"path_word_of_257_without_tag_not_linked", "$" + kPath255 + "x", {}, 0, {},
                     "", "\nERROR: (" + kPath255 + "x) Area path longer than 255 characters, area not linked.\n"},
        AreasBbsCase{"long_word_without_dollar_skipped", std::string(300, 'w') + " TAG\n", {}, 1, {}, ""},
        AreasBbsCase{"tag_over_128_is_cut", "$c:\\a " + std::string(130, 'T') + "\n", {}, 1, {"c:\\a"},
                     "<" + std::string(128, 'T') + ">\n"},
        AreasBbsCase{"empty_file", "", {}, 1, {}, ""},
        AreasBbsCase{"no_dollar_lines", "c:\\a A\nc:\\b B\n\n  \n", {}, 1, {}, ""},
        AreasBbsCase{"white_space_around_words", " \t$c:\\a\t\tA \t\n", {}, 0, {"c:\\a"}, ""},
        AreasBbsCase{"last_line_without_line_feed", "$c:\\a A\n$c:\\b B", {}, 0, {"c:\\a", "c:\\b"}, ""},
        AreasBbsCase{"cr_lf_lines", "$c:\\a A\r\n$c:\\b B\r\n", {}, 1, {"c:\\a", "c:\\b"}, "<A>\n<B>\n"},
        // The tag is the last word, so a final 0x1A taken as data would
        // spoil it and the list would not hold it.
        AreasBbsCase{"final_1a_not_in_tag", "$c:\\a MYECHO\x1A", "MYECHO\n", 1, {"c:\\a"},
                     "{MYECHO}\n<MYECHO>\n"},
        AreasBbsCase{"inner_1a_is_data", "$c:\\a A\x1A\n$c:\\b B\n", {}, 1, {"c:\\a", "c:\\b"}, "<A\x1A>\n<B>\n"},
        AreasBbsCase{"same_line_twice_passed_twice", "$c:\\a A\n$c:\\a A\n", {}, 0, {"c:\\a", "c:\\a"}, ""},
        AreasBbsCase{"piece_after_1023_is_a_line", ";" + std::string(1022, 'x') + "$c:\\split SPLIT\n", {}, 1,
                     {"c:\\split"}, "<SPLIT>\n"},
        AreasBbsCase{"tag_list_folds_letters", "$c:\\my myecho\n", "MYECHO\n", 0, {"c:\\my"}, ""},
        AreasBbsCase{"tags_echoed_before_filter", "$c:\\my myecho\n$c:\\other OTHER\n", "MYECHO\n", 1, {"c:\\my"},
                     "{MYECHO}\n<myecho>\n<OTHER>\n"},
        AreasBbsCase{"tag_listed_twice_links_once", "$c:\\a A\n", "A\na\n", 0, {"c:\\a"}, ""},
        AreasBbsCase{"empty_tag_list_selects_none", "$c:\\a A\n", "", 1, {}, "<A>\n"},
        AreasBbsCase{"tag_list_of_empty_lines_selects_none", "$c:\\a A\n", "\n\n", 0, {}, ""},
        // A '!' marks a JAM area, read by the same rules as a '$' line.
        AreasBbsCase{"jam_line_with_nodes", "!c:\\mail\\jam JAMECHO 2:5020/1 2:5020/2\n", {}, 1, {"c:\\mail\\jam"},
                     "<JAMECHO>\n"},
        AreasBbsCase{"squish_and_jam_in_file_order", "$c:\\a A\n!c:\\b B\n$c:\\c C\n!c:\\d D", {}, 0,
                     {"c:\\a", "c:\\b", "c:\\c", "c:\\d"}, ""},
        AreasBbsCase{"jam_lines_not_selected", "!c:\\one\nc:\\!x X\n;!c:\\y Y\n !\n", {}, 1, {}, ""},
        AreasBbsCase{"lone_bang_gives_empty_path", "! c:\\mail\\jam JAMECHO\n", {}, 1, {""}, "<c:\\mail\\jam>\n"},
        AreasBbsCase{"jam_path_word_of_256_passed_whole", "!" + kPath255 + " JAMECHO\r\n", {}, 1, {kPath255},
                     "<JAMECHO>\n"},
        AreasBbsCase{"jam_path_word_of_300_not_linked", "!" + kPath255 + kTag44 + " JAMECHO\n!c:\\b B\n", {}, 1,
                     {"c:\\b"}, "<B>\n",
                     "\nERROR: (" + kPath255 + kTag44 + ") Area path longer than 255 characters, area not linked.\n"},
        AreasBbsCase{"jam_tag_over_128_is_cut", "!c:\\a " + std::string(130, 'T') + "\n", {}, 1, {"c:\\a"},
                     "<" + std::string(128, 'T') + ">\n"},
        AreasBbsCase{"jam_tags_echoed_before_filter", "!c:\\my myecho\n$c:\\other OTHER\n!c:\\jam JAM\n",
                     "MYECHO\njam\n", 1, {"c:\\my", "c:\\jam"}, "{MYECHO}\n{jam}\n<myecho>\n<OTHER>\n<JAM>\n"}),
    RowName());

}  // namespace
