// The echo tag list: the tags of a tag file (echotoss.log) in one block of
// 129-byte entries, ended by an entry whose first byte is 0.
#ifndef KESTRAN_AREAS_TAG_LIST_H
#define KESTRAN_AREAS_TAG_LIST_H

#include <cstddef>
#include <cstdio>
#include <string>

// Size of one entry: a tag of up to 128 characters and its NUL.
constexpr std::size_t kTagEntrySize = 129;

// The largest block of a tag list: as much as a file may hold, a little over half a million tags.
constexpr std::size_t kTagListMax = std::size_t(64) << 20;

// What a reading of a tag file found besides its tags.
struct TagListScan {
  bool too_large = false;       // the block would have grown past kTagListMax bytes
  int path_lines = 0;           // lines of a path and a number ("/var/spool/jam/fidotest 1234"), no tags
  std::string first_path_line;  // the first of them
};

// Opens the tag file at `path` (text_open: a pipe too), reads it with read_tag_list_stream and closes it on
// every way out. Returns the block (free with std::free), or null after printing why: "Can't open" (an empty
// path too), "Can't read PATH: larger than 64 MiB." (the file, or its list), "Out of memmory", or the stop line
// when a stop signal came while it was opened or read. Lines of a path and a number are told (warn_path_lines).
char* read_tag_list(const char* path);
// Reads one tag per line of `in` (left open for whoever opened it): a line longer than 128 characters gives a
// tag per piece, the line feed is cut and empty lines are skipped; each tag is echoed as "{%s}" under
// show_tags, and a read error ends the list like the end of the file. Returns the block, ended by an entry
// whose first byte is 0 (a file without tags gives only that entry; free with std::free), or null with nothing
// left allocated: after "Out of memmory", or, without a line, when the block would grow past kTagListMax
// bytes (`scan->too_large` is then set). `*scan` (when given) also counts the lines that are a path and a
// number (a word with a '/' or '\\', blanks, and digits to the line's end), as a JAM tosser's echomail.jam
// names the areas it tossed into: they are kept as tags, and choose no area.
char* read_tag_list_stream(std::FILE* in, TagListScan* scan = nullptr);
// When `scan` found lines of a path and a number in the tag file `path`, prints
// "\nWARNING: PATH: N lines such as \"LINE\" name an area by path and message number, not by echo tag: they
// choose no area.\n" on standard error.
void warn_path_lines(const char* path, const TagListScan& scan);
// Returns one block of the tags of `first` and then those of `second` (either may be null: no tags), and frees
// both; null after "Out of memmory", or when the block would pass kTagListMax bytes (`*too_large` set), with
// both freed.
char* tag_list_join(char* first, char* second, bool* too_large);
// True when an entry of `list` (up to its empty entry) equals `tag` under ascii_equal_nocase; false also
// for a null list.
bool tag_list_contains(const char* list, const char* tag);
// True when `a` and `b` are equal with only A..Z read as a..z (no locale, no other byte folded).
bool ascii_equal_nocase(const char* a, const char* b);

#endif
