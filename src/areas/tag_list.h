// The echo tag list: the tags of a tag file (echotoss.log) in one block of
// 129-byte entries, ended by an entry whose first byte is 0.
#ifndef KESTRAN_AREAS_TAG_LIST_H
#define KESTRAN_AREAS_TAG_LIST_H

#include <cstddef>
#include <cstdio>

// Size of one entry: a tag of up to 128 characters and its NUL.
constexpr std::size_t kTagEntrySize = 129;

// Loads the tag list from the file at `path`. Returns the block (free with std::free), or null after printing why.
char* read_tag_list(const char* path);
// Loads the tag list from an open text stream, leaving it open. Returns the block, or null after printing why.
char* read_tag_list_stream(std::FILE* in);
// Returns 1 if `tag` equals an entry of `list` with ASCII letters folded, else 0.
int tag_list_contains(const char* list, const char* tag);
// Returns 1 if `a` and `b` are equal with only A..Z folded to a..z, else 0.
int ascii_equal_nocase(const char* a, const char* b);

#endif
