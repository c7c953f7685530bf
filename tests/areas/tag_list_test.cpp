// The echo tag list: one tag per line of the tag file, pieces of 128
// characters, empty lines skipped, "{%s}" echoed under show_tags.
#include "areas/tag_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <vector>

#include "area_test_support.h"
#include "areas/input_file.h"
#include "support/address_limit.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

struct TagFileCase {
  const char* name;
  std::string content;
  std::vector<std::string> tags;  // the list's entries before the terminator
  std::string out;                // standard output with show_tags set
};

// Prints a row as its name, so that the ctest names stay short and the same on every build.
void PrintTo(const TagFileCase& c, std::ostream* os) { *os << c.name; }

class TagFileTable : public AreaSelectionTest, public ::testing::WithParamInterface<TagFileCase> {};

TEST_P(TagFileTable, GivesTagsInFileOrder) {
  const TagFileCase& c = GetParam();
  TextStream stream(c.content);
  show_tags = 1;
  capture_begin();
  char* list = read_tag_list_stream(stream.file);
  const Captured printed = capture_end();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(tags_of(list), c.tags);
  EXPECT_EQ(printed.out, c.out);
  EXPECT_EQ(printed.err, "");
  std::free(list);
}

const std::string k127(127, 'a');
const std::string k128(128, 'b');
const std::string k200 = std::string(128, 'c') + std::string(72, 'd');

INSTANTIATE_TEST_SUITE_P(
    Cases, TagFileTable,
    ::testing::Values(
        TagFileCase{"two_lines_in_order", "FOO\nBAR\n", {"FOO", "BAR"}, "{FOO}\n{BAR}\n"},
        TagFileCase{"no_final_line_feed", "FOO\nBAR", {"FOO", "BAR"}, "{FOO}\n{BAR}\n"},
        TagFileCase{"empty_lines_add_nothing", "\n\nFOO\n\n\nBAR\n\n", {"FOO", "BAR"}, "{FOO}\n{BAR}\n"},
        TagFileCase{"empty_file", "", {}, ""},
        TagFileCase{"empty_lines_only", "\n\n\n", {}, ""},
        TagFileCase{"cr_lf_lines", "FOO\r\nBAR\r\n", {"FOO", "BAR"}, "{FOO}\n{BAR}\n"},
        TagFileCase{"cr_lf_empty_lines", "\r\n\r\nFOO\r\n", {"FOO"}, "{FOO}\n"},
        TagFileCase{"line_of_128_is_one_tag", k128 + "\n", {k128}, "{" + k128 + "}\n"},
        TagFileCase{"line_of_200_is_two_tags", k200 + "\n", {k200.substr(0, 128), k200.substr(128)},
                    "{" + k200.substr(0, 128) + "}\n{" + k200.substr(128) + "}\n"},
        // The CR of a CR LF would be the 128th character of the entry: the
        // pair still reads as the line's end.
        TagFileCase{"cr_lf_after_127", k127 + "\r\nFOO\n", {k127, "FOO"}, "{" + k127 + "}\n{FOO}\n"},
        TagFileCase{"cr_lf_after_128", k128 + "\r\nFOO\r\n", {k128, "FOO"}, "{" + k128 + "}\n{FOO}\n"},
        TagFileCase{"trailing_space_kept", "FOO \n", {"FOO "}, "{FOO }\n"},
        TagFileCase{"spaces_only_are_a_tag", "   \n", {"   "}, "{   }\n"},
        TagFileCase{"tabs_kept", "\tFOO\t\n", {"\tFOO\t"}, "{\tFOO\t}\n"},
        TagFileCase{"duplicates_kept", "FOO\nFOO\n", {"FOO", "FOO"}, "{FOO}\n{FOO}\n"},
        TagFileCase{"lone_cr_is_data", "FOO\rBAR\n", {"FOO\rBAR"}, "{FOO\rBAR}\n"},
        TagFileCase{"final_1a_not_data", "FOO\nBAR\x1A", {"FOO", "BAR"}, "{FOO}\n{BAR}\n"},
        TagFileCase{"final_1a_on_own_line", "FOO\n\x1A", {"FOO"}, "{FOO}\n"},
        TagFileCase{"inner_1a_is_data", "FOO\x1A\nBAR\n", {"FOO\x1A", "BAR"}, "{FOO\x1A}\n{BAR}\n"}),
    RowName());

TEST_F(AreaSelectionTest, TagListIsSilentWithoutShowTags) {
  TextStream stream("FOO\nBAR\n");
  capture_begin();
  char* list = read_tag_list_stream(stream.file);
  const Captured printed = capture_end();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(tags_of(list), (std::vector<std::string>{"FOO", "BAR"}));
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(printed.err, "");
  std::free(list);
}

TEST_F(AreaSelectionTest, TagListStreamIsLeftOpenAtItsEnd) {
  TextStream stream("FOO\n");
  char* list = read_tag_list_stream(stream.file);
  ASSERT_NE(list, nullptr);
  std::free(list);
  EXPECT_NE(std::fseek(stream.file, 0, SEEK_SET), -1);  // still a live stream
  EXPECT_EQ(std::getc(stream.file), 'F');
}

TEST_F(AreaSelectionTest, TagListFromFileClosesIt) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "echotoss.log", "FOO\r\nBAR\r\n"));
  const int fds = open_fd_count();
  show_tags = 1;
  capture_begin();
  char* list = read_tag_list((dir / "echotoss.log").c_str());
  const Captured printed = capture_end();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(tags_of(list), (std::vector<std::string>{"FOO", "BAR"}));
  EXPECT_EQ(printed.out, "{FOO}\n{BAR}\n");
  EXPECT_EQ(open_fd_count(), fds);
  std::free(list);
}

TEST_F(AreaSelectionTest, TagListCannotOpen) {
  TempDir dir;
  const std::string missing = dir / "echotoss.log";
  for (const std::string& path : {missing, std::string()}) {
    SCOPED_TRACE("path '" + path + "'");
    show_tags = 1;
    capture_begin();
    char* list = read_tag_list(path.c_str());
    const Captured printed = capture_end();
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(printed.err, "\nERROR: Can't open " + path + ".\n");
    EXPECT_EQ(printed.out, "");
  }
}

// The process's own memory file opens but its first read fails: the read
// error ends the list like the end of the file, without a message, and the
// descriptor is closed. A directory is refused like a missing file.
TEST_F(AreaSelectionTest, TagListReadErrorEndsList) {
  TempDir dir;
  const int fds = open_fd_count();
  capture_begin();
  char* list = read_tag_list("/proc/self/mem");
  char* from_dir = read_tag_list(dir.path.c_str());
  const Captured printed = capture_end();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], '\0');
  EXPECT_EQ(from_dir, nullptr);
  EXPECT_EQ(printed.err, "\nERROR: Can't open " + dir.path + ".\n");
  EXPECT_EQ(open_fd_count(), fds);
  std::free(list);
}

// The list grows one entry per read until the address space runs out,
// which a child process forces with a small RLIMIT_AS. The answer is null,
// the message is printed and the block built so far is released.
//
// The child is a process of its own, started afresh ("threadsafe"): a fork
// of the test process would have the heap that the tests before it left,
// and memory that they freed but the allocator kept would let the list grow
// past the limit. Even so, when the block's first copies cannot grow in
// place, the allocator moves them and keeps the small chunks they leave in
// its per-thread cache, which mallinfo2 counts as in use. A block that is
// not released is near the limit's 2 MiB when the allocation fails; the
// allowance lies between the two.
TEST(TagListMemory, OutOfMemoryReleasesBlock) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string content = [] {
    std::string line(128, 't');
    line += '\n';
    std::string all;
    for (int i = 0; i < 64 * 1024; ++i) all += line;  // 8 MB of tags
    return all;
  }();
  constexpr std::size_t kHeadroom = 2u << 20;
  constexpr std::size_t kCachedChunks = 64u << 10;  // far above what the cache keeps, far below the block
  auto run = [&content] {
    std::FILE* in = fmemopen(const_cast<char*>(content.data()), content.size(), "r");
    if (!in) _exit(10);
    std::ungetc(std::getc(in), in);  // the stream buffer exists before the limit
    const std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    if (!limit_address_space(kHeadroom)) _exit(11);
    char* list = read_tag_list_stream(in);
    if (list) _exit(12);
    const std::size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
    _exit(after <= before + kCachedChunks ? 0 : 13);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^\nERROR: Out of memmory\\.\n$");
#endif
}

// A tag list is never held past kTagListMax bytes: one tag more than fits
// refuses the list, without a line from the stream reader and with one that
// names the file from read_tag_list.
TEST_F(AreaSelectionTest, TagListOfMoreTagsThanFitIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's realloc copies the block for each of half a million entries";
#else
  TempDir dir;
  const std::size_t fit = kTagListMax / kTagEntrySize - 1;  // tags that fit beside the terminator
  std::string tags;
  for (std::size_t i = 0; i < fit; ++i) tags += "a\n";
  ASSERT_TRUE(write_file(dir / "fits", tags));
  ASSERT_TRUE(write_file(dir / "one-more", tags + "b\n"));
  capture_begin();
  char* list = read_tag_list((dir / "fits").c_str());
  const Captured fits = capture_end();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(tags_of(list).size(), fit);
  EXPECT_EQ(fits.err, "");
  std::free(list);

  TextStream stream(tags + "b\n");
  TagListScan scan;
  capture_begin();
  EXPECT_EQ(read_tag_list_stream(stream.file, &scan), nullptr);
  EXPECT_EQ(capture_end().err, "");
  EXPECT_TRUE(scan.too_large);

  const int fds = open_fd_count();
  capture_begin();
  EXPECT_EQ(read_tag_list((dir / "one-more").c_str()), nullptr);
  const Captured printed = capture_end();
  EXPECT_EQ(printed.err, "\nERROR: Can't read " + dir / "one-more" + ": larger than 64 MiB.\n");
  EXPECT_EQ(open_fd_count(), fds);
#endif
}

// A tag file past the size limit is refused the same way, before it is
// read, and so is a stream that goes on past it.
TEST_F(AreaSelectionTest, TagFilePastTheLimitIsRefused) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "past", ""));
  ASSERT_EQ(truncate((dir / "past").c_str(), off_t(kInputFileMax + 1)), 0);
  for (const std::string& path : {dir / "past", std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    const int fds = open_fd_count();
    capture_begin();
    EXPECT_EQ(read_tag_list(path.c_str()), nullptr);
    const Captured printed = capture_end();
    EXPECT_EQ(printed.err, "\nERROR: Can't read " + path + ": larger than 64 MiB.\n");
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(open_fd_count(), fds);
  }
}

// A stop that comes before the tag file is read gives no list and the stop
// line, once; the file is not left open.
TEST_F(AreaSelectionTest, TagListStopsAtAStop) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "echotoss.log", "FOO\n"));
  const int fds = open_fd_count();
  stop_signal = SIGHUP;
  capture_begin();
  EXPECT_EQ(read_tag_list((dir / "echotoss.log").c_str()), nullptr);
  EXPECT_EQ(read_tag_list((dir / "echotoss.log").c_str()), nullptr);
  const Captured printed = capture_end();
  EXPECT_EQ(printed.err, "\nWARNING: " + dir / "echotoss.log" + ": Stopped by SIGHUP while it was read.\n");
  EXPECT_EQ(open_fd_count(), fds);
}

// A JAM tosser's echomail.jam names each area by its path and a message
// number: such lines are kept as tags, which choose no area, and are told
// once for the file, with how many there are and the first of them.
TEST_F(AreaSelectionTest, LinesOfAPathAndANumberAreTold) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string content;
    int path_lines;
    std::string first;
  };
  const Case cases[] = {
      {"echomail.jam", "/var/spool/jam/fidotest 1234\n/var/spool/jam/ru.linux 7\n", 2,
       "/var/spool/jam/fidotest 1234"},
      {"DOS paths, blanks between", "C:\\JAM\\FIDOTEST \t 12\r\n", 1, "C:\\JAM\\FIDOTEST \t 12"},
      {"among tags", "FIDOTEST\n/jam/a 1\nRU.LINUX\n", 1, "/jam/a 1"},
      {"tags only", "FIDOTEST\nRU.LINUX\n", 0, ""},
      {"no number", "/jam/a\n/jam/b x\n/jam/c 12x\n", 0, ""},
      {"a number without a path", "FIDOTEST 12\n 12\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextStream stream(c.content);
    TagListScan scan;
    char* list = read_tag_list_stream(stream.file, &scan);
    ASSERT_NE(list, nullptr);
    std::free(list);
    EXPECT_EQ(scan.path_lines, c.path_lines);
    EXPECT_EQ(scan.first_path_line, c.first);
    EXPECT_FALSE(scan.too_large);
  }
  ASSERT_TRUE(write_file(dir / "echomail.jam", cases[0].content));
  capture_begin();
  char* list = read_tag_list((dir / "echomail.jam").c_str());
  const Captured printed = capture_end();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(tags_of(list).size(), 2u);
  std::free(list);
  EXPECT_EQ(printed.err, "\nWARNING: " + dir / "echomail.jam" +
                             ": 2 lines such as \"/var/spool/jam/fidotest 1234\" name an area by path and message "
                             "number, not by echo tag: they choose no area.\n");
}

// Two lists make one, the first's tags first; a null list has no tags. One
// that would pass the limit is refused with both freed.
TEST(TagListJoin, TheTagsOfBothInOrder) {
  TextStream a("A\nB\n"), b("C\n");
  bool too_large = false;
  char* joined = tag_list_join(read_tag_list_stream(a.file), read_tag_list_stream(b.file), &too_large);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(tags_of(joined), (std::vector<std::string>{"A", "B", "C"}));
  joined = tag_list_join(joined, nullptr, &too_large);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(tags_of(joined), (std::vector<std::string>{"A", "B", "C"}));
  char* none = tag_list_join(nullptr, nullptr, &too_large);
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(tags_of(none).empty());
  std::free(none);
  EXPECT_FALSE(too_large);

  // Blocks of half the tags that fit each, and one tag more.
  const std::size_t half = kTagListMax / kTagEntrySize / 2;
  auto block_of = [](std::size_t tags) {
    char* block = static_cast<char*>(std::malloc((tags + 1) * kTagEntrySize));
    for (std::size_t i = 0; i < tags; ++i) std::strcpy(block + i * kTagEntrySize, "t");
    block[tags * kTagEntrySize] = '\0';
    return block;
  };
  EXPECT_EQ(tag_list_join(block_of(half), block_of(half + 1), &too_large), nullptr);
  EXPECT_TRUE(too_large);
  std::free(joined);
}

struct FoldCase {
  const char* name;
  const char* a;
  const char* b;
  bool equal;
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

class AsciiEqualNocase : public ::testing::TestWithParam<FoldCase> {};

TEST_P(AsciiEqualNocase, FoldsOnlyAsciiCapitals) {
  const FoldCase& c = GetParam();
  EXPECT_EQ(ascii_equal_nocase(c.a, c.b), c.equal);
  EXPECT_EQ(ascii_equal_nocase(c.b, c.a), c.equal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsciiEqualNocase,
    ::testing::Values(FoldCase{"same", "MYECHO", "MYECHO", true},
                      FoldCase{"mixed_case", "EchoArea", "eCHOaREA", true},
                      FoldCase{"all_letters", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", true},
                      FoldCase{"digits_and_signs", "R50.SYSOP-1", "r50.sysop-1", true},
                      FoldCase{"both_empty", "", "", true},
                      FoldCase{"prefix", "ECHO", "ECHOAREA", false},
                      FoldCase{"empty_and_word", "", "A", false},
                      // Bytes 0x20 apart that are not letters stay apart.
                      FoldCase{"at_and_backquote", "@", "`", false},
                      FoldCase{"brackets_and_braces", "[\\]", "{|}", false},
                      FoldCase{"caret_and_tilde", "^", "~", false},
                      FoldCase{"latin1_capital_not_folded", "\xC4" "CHO", "\xE4" "cho", false},
                      FoldCase{"cp437_capital_not_folded", "\x8E" "CHO", "\x84" "cho", false},
                      FoldCase{"trailing_space_differs", "MYECHO ", "MYECHO", false}),
    RowName());

TEST(TagListContains, FindsTagWithLettersFolded) {
  TextStream stream("MYECHO\nOther\n");
  char* list = read_tag_list_stream(stream.file);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(tag_list_contains(list, "myecho"));
  EXPECT_TRUE(tag_list_contains(list, "OTHER"));
  EXPECT_FALSE(tag_list_contains(list, "MYECH"));
  EXPECT_FALSE(tag_list_contains(list, ""));  // the terminator is no entry
  std::free(list);
  EXPECT_FALSE(tag_list_contains(nullptr, "MYECHO"));
}

}  // namespace
