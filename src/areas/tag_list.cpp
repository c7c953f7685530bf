#include "areas/tag_list.h"

#include <cstdlib>
#include <cstring>

#include "areas/text_file.h"
#include "run/error_line.h"
#include "run/run_state.h"

namespace {

// Prints the out-of-memory error of the tag list. "memmory" is spelled as
// sysops' scripts expect it; kept on purpose.
void report_out_of_memory() { print_error("\nERROR: Out of memmory.\n"); }

// True when `entry` is a path and a number: a word with a '/' or '\\' (no
// echo tag holds either, nor a blank), blanks, and digits to its end.
bool is_path_line(const char* entry) {
  const char* p = entry;
  bool path = false;
  for (; *p != '\0' && *p != ' ' && *p != '\t'; ++p) path = path || *p == '/' || *p == '\\';
  if (!path || p == entry || *p == '\0') return false;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '\0') return false;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// The number of tags of `list` before its empty entry; 0 for a null list.
std::size_t tag_list_count(const char* list) {
  std::size_t n = 0;
  if (list) {
    while (list[n * kTagEntrySize] != '\0') ++n;
  }
  return n;
}

}  // namespace

char* read_tag_list(const char* path) {
  TextFile file;
  if (!text_open(&file, path)) {
    text_refused(file);
    return nullptr;
  }
  TagListScan scan;
  char* list = read_tag_list_stream(file.stream, &scan);
  text_close(&file);
  if (scan.too_large) {
    print_error("\nERROR: Can't read %s: larger than %s.\n", path, kInputFileMaxText);
  } else if (list && text_refused(file)) {
    std::free(list);
    list = nullptr;
  }
  if (list) warn_path_lines(path, scan);
  return list;
}

// The block grows by one entry before every read and the line is read straight
// into that entry, so a line needs no buffer of its own; an empty entry is not
// counted and the next read reuses it.
char* read_tag_list_stream(std::FILE* in, TagListScan* scan) {
  char* block = nullptr;
  std::size_t count = 0;
  for (;;) {
    if ((count + 1) * kTagEntrySize > kTagListMax) {
      std::free(block);
      if (scan) scan->too_large = true;
      return nullptr;
    }
    char* grown = static_cast<char*>(std::realloc(block, (count + 1) * kTagEntrySize));
    if (!grown) {
      std::free(block);
      report_out_of_memory();
      return nullptr;
    }
    block = grown;
    char* entry = block + count * kTagEntrySize;
    entry[0] = '\0';
    if (!text_read_line(entry, static_cast<int>(kTagEntrySize), in)) break;
    std::size_t length = std::strlen(entry);
    if (length > 0 && entry[length - 1] == '\n') entry[--length] = '\0';
    if (length == 0) continue;
    if (show_tags) std::printf("{%s}\n", entry);
    if (scan && is_path_line(entry)) {
      if (scan->path_lines++ == 0) scan->first_path_line = entry;
    }
    ++count;
  }

  char* list = static_cast<char*>(std::realloc(block, (count + 1) * kTagEntrySize));
  if (!list) {
    std::free(block);
    report_out_of_memory();
    return nullptr;
  }
  list[count * kTagEntrySize] = '\0';
  return list;
}

char* tag_list_join(char* first, char* second, bool* too_large) {
  const std::size_t a = tag_list_count(first), b = tag_list_count(second);
  if ((a + b + 1) * kTagEntrySize > kTagListMax) {
    std::free(first);
    std::free(second);
    *too_large = true;
    return nullptr;
  }
  char* list = static_cast<char*>(std::realloc(first, (a + b + 1) * kTagEntrySize));
  if (!list) {
    std::free(first);
    std::free(second);
    report_out_of_memory();
    return nullptr;
  }
  if (b > 0) std::memcpy(list + a * kTagEntrySize, second, b * kTagEntrySize);
  list[(a + b) * kTagEntrySize] = '\0';
  std::free(second);
  return list;
}

void warn_path_lines(const char* path, const TagListScan& scan) {
  if (scan.path_lines == 0) return;
  std::fprintf(stderr,
               "\nWARNING: %s: %d lines such as \"%s\" name an area by path and message number, not by echo tag: "
               "they choose no area.\n",
               path, scan.path_lines, scan.first_path_line.c_str());
}

bool tag_list_contains(const char* list, const char* tag) {
  if (!list) return false;
  for (const char* entry = list; entry[0] != '\0'; entry += kTagEntrySize) {
    if (ascii_equal_nocase(entry, tag)) return true;
  }
  return false;
}

bool ascii_equal_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}
