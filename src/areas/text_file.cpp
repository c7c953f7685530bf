#include "areas/text_file.h"

#include <sys/stat.h>

namespace {

constexpr int kEndOfFileMark = 0x1A;

// Puts `c` back unless it is EOF, so that a look-ahead that found the end of
// the file leaves the stream at its end.
void put_back(int c, std::FILE* in) {
  if (c != EOF) std::ungetc(c, in);
}

}  // namespace

// Opens `path` in binary mode, so that no C library converts line ends or
// stops at a 0x1A; text_read_line applies those rules itself. A directory
// opens on some systems, but every read of it fails, which would read as an
// empty file; it is refused like a missing file instead. Returns the
// stream, or null when the file cannot be opened (an empty path and a
// directory included).
std::FILE* text_open(const char* path) {
  std::FILE* in = std::fopen(path, "rb");
  if (!in) return nullptr;
  struct stat st;
  if (::fstat(fileno(in), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(in);
    return nullptr;
  }
  return in;
}

// Reads like fgets: at most size - 1 characters, up to and including the
// line feed, then a NUL. A CR directly before an LF is dropped (the pair is
// read as one LF, so it takes one place in `buf` even when the CR would have
// been the last character of the piece); a CR before anything else stays.
// A 0x1A that is the last byte of the file is read as the end of the file;
// elsewhere it is data. Returns `buf`, or null (with buf empty) when the end
// of the file comes before any character, when size is below 2, or after a
// read error: like fgets, a read error drops the piece being read, and once
// the stream has an error every later call answers null.
char* text_read_line(char* buf, int size, std::FILE* in) {
  if (size < 1) return nullptr;
  buf[0] = '\0';
  if (size < 2 || std::ferror(in)) return nullptr;

  int taken = 0;
  while (taken < size - 1) {
    // EOF stands for the end of the file and for a read error alike; the
    // error is told apart by ferror after the loop.
    int c = std::getc(in);
    if (c == EOF) break;
    if (c == '\r') {
      const int after = std::getc(in);
      if (after == '\n') {
        c = '\n';
      } else {
        put_back(after, in);
      }
    } else if (c == kEndOfFileMark) {
      const int after = std::getc(in);
      if (after == EOF) break;
      put_back(after, in);
    }
    buf[taken++] = static_cast<char>(c);
    if (c == '\n') break;
  }

  if (std::ferror(in)) {
    buf[0] = '\0';
    return nullptr;
  }
  buf[taken] = '\0';
  return taken > 0 ? buf : nullptr;
}
