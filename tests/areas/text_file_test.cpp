// Line reading as text on any host: CR LF read as LF, a final 0x1A read as
// the end of the file, pieces of size - 1 characters.
#include "areas/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "area_test_support.h"
#include "support/temp_dir.h"

namespace {

struct ReadCase {
  const char* name;
  std::string content;
  int size;                          // buffer size handed to text_read_line
  std::vector<std::string> pieces;   // what the reads answer, in order, before the first null
};

// Prints a row as its name, so that the ctest names stay short and the same on every build.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Reads `content` to the end. Returns every piece answered before the first null.
std::vector<std::string> read_pieces(const std::string& content, int size) {
  TextStream stream(content);
  std::vector<std::string> pieces;
  std::vector<char> buf(static_cast<std::size_t>(size));
  while (text_read_line(buf.data(), size, stream.file)) pieces.emplace_back(buf.data());
  // The end stays the end.
  EXPECT_EQ(text_read_line(buf.data(), size, stream.file), nullptr);
  return pieces;
}

class TextReadLine : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TextReadLine, AnswersThePiecesOfTheFile) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(read_pieces(c.content, c.size), c.pieces);
}

const std::string k1022(1022, 'x');
const std::string k1023(1023, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, TextReadLine,
    ::testing::Values(
        ReadCase{"empty_file", "", 1024, {}},
        ReadCase{"lines_keep_their_line_feed", "A\nB\n", 1024, {"A\n", "B\n"}},
        ReadCase{"last_line_without_line_feed", "A\nB", 1024, {"A\n", "B"}},
        ReadCase{"cr_lf_reads_as_lf", "A\r\nB\r\n", 1024, {"A\n", "B\n"}},
        ReadCase{"cr_not_before_lf_stays", "A\rB\n", 1024, {"A\rB\n"}},
        ReadCase{"cr_at_end_of_file_stays", "A\r", 1024, {"A\r"}},
        ReadCase{"only_the_cr_next_to_lf_goes", "A\r\r\n", 1024, {"A\r\n"}},
        ReadCase{"lf_cr_is_not_a_pair", "A\n\rB\n", 1024, {"A\n", "\rB\n"}},
        ReadCase{"final_1a_is_end_of_file", "A\n\x1A", 1024, {"A\n"}},
        ReadCase{"final_1a_after_last_word", "A\x1A", 1024, {"A"}},
        ReadCase{"file_of_one_1a_is_empty", "\x1A", 1024, {}},
        ReadCase{"only_the_last_of_two_1a_goes", "A\x1A\x1A", 1024, {"A\x1A"}},
        ReadCase{"1a_before_more_lines_is_data", "\x1A\nB\n", 1024, {"\x1A\n", "B\n"}},
        ReadCase{"1a_inside_a_line_is_data", "A\x1A" "B\n", 1024, {"A\x1A" "B\n"}},
        ReadCase{"cr_before_final_1a_stays", "A\r\x1A", 1024, {"A\r"}},
        ReadCase{"pieces_of_size_minus_one", "abcdefghij\n", 5, {"abcd", "efgh", "ij\n"}},
        ReadCase{"piece_of_exactly_size_minus_one", "abcd", 5, {"abcd"}},
        ReadCase{"lf_after_full_piece_is_own_line", "abcd\nef", 5, {"abcd", "\n", "ef"}},
        // The CR would be the last character of the piece: the pair still
        // reads as one LF, which ends the piece.
        ReadCase{"cr_lf_split_by_piece_end", "abc\r\nd", 5, {"abc\n", "d"}},
        ReadCase{"cr_lf_after_full_piece", "abcd\r\ne", 5, {"abcd", "\n", "e"}},
        ReadCase{"lone_cr_at_piece_end_stays", "abc\rd", 5, {"abc\r", "d"}},
        ReadCase{"1a_at_piece_end_before_more", "abc\x1A" "d", 5, {"abc\x1A", "d"}},
        ReadCase{"cr_lf_split_by_1023_piece", k1022 + "\r\nB\n", 1024, {k1022 + "\n", "B\n"}},
        ReadCase{"line_of_1023_then_cr_lf", k1023 + "\r\nB\n", 1024, {k1023, "\n", "B\n"}}),
    RowName());

TEST(TextReadLineBuffer, TooSmallBufferReadsNothing) {
  TextStream stream("A\n");
  char buf[1] = {'x'};
  EXPECT_EQ(text_read_line(buf, 1, stream.file), nullptr);
  EXPECT_EQ(buf[0], '\0');
  char two[2];
  ASSERT_NE(text_read_line(two, 2, stream.file), nullptr);
  EXPECT_STREQ(two, "A");
}

TEST(TextReadLineBuffer, NullAtEndLeavesBufferEmpty) {
  TextStream stream("");
  char buf[8] = "stale";
  EXPECT_EQ(text_read_line(buf, sizeof buf, stream.file), nullptr);
  EXPECT_STREQ(buf, "");
}

// A directory opens with fopen on Linux but every read fails: the failure
// ends the reading like the end of the file, and keeps answering null.
TEST(TextReadLineBuffer, ReadErrorEndsReading) {
  TempDir dir;
  std::FILE* in = std::fopen(dir.path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char buf[16];
  EXPECT_EQ(text_read_line(buf, sizeof buf, in), nullptr);
  EXPECT_TRUE(std::ferror(in));
  EXPECT_EQ(text_read_line(buf, sizeof buf, in), nullptr);
  std::fclose(in);
}

// The file is opened in binary mode: the bytes arrive unchanged at the reader.
TEST(TextOpen, ReadsTheFileAsWritten) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "cfg", "A\r\nB\r\x1A"));
  TextFile file;
  ASSERT_TRUE(text_open(&file, (dir / "cfg").c_str()));
  char buf[16];
  std::vector<std::string> pieces;
  while (text_read_line(buf, sizeof buf, file.stream)) pieces.emplace_back(buf);
  text_close(&file);
  EXPECT_EQ(pieces, (std::vector<std::string>{"A\n", "B\r"}));
  EXPECT_EQ(file.input.failure, InputFailure::kNone);
}

// A directory is no file to read, however it was named.
TEST(TextOpen, MissingOrEmptyPathOrDirectoryGivesNull) {
  TempDir dir;
  for (const std::string& d : {dir / "missing", std::string(), dir.path, dir.path + "/", dir.path + "/.",
                               std::string("/")}) {
    TextFile file;
    EXPECT_FALSE(text_open(&file, d.c_str())) << d;
    EXPECT_EQ(file.input.failure, InputFailure::kOpen) << d;
    EXPECT_EQ(file.stream, nullptr) << d;
  }
}

}  // namespace
