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

// A directory opens on some systems, but every read of it fails, which
// would read as an empty file; it is refused like a missing file instead.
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
