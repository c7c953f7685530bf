#include "areas/text_file.h"

#include "run/error_line.h"

namespace {

constexpr int kEndOfFileMark = 0x1A;

// Puts `c` back unless it is EOF, so that a look-ahead that found the end of
// the file leaves the stream at its end.
void put_back(int c, std::FILE* in) {
  if (c != EOF) std::ungetc(c, in);
}

}  // namespace

bool text_open(TextFile* file, const char* path) {
  if (!input_open(&file->input, path, false)) return false;
  file->stream = input_stream(&file->input);
  if (file->stream) return true;
  input_close(&file->input);
  return false;
}

void text_close(TextFile* file) {
  if (file->stream) std::fclose(file->stream);
  file->stream = nullptr;
  input_close(&file->input);
}

bool text_refused(const TextFile& file) {
  const char* path = file.input.path.c_str();
  switch (file.input.failure) {
    case InputFailure::kNone:
    case InputFailure::kRead: return false;
    case InputFailure::kStopped: return true;
    case InputFailure::kTooLarge:
      print_error("\nERROR: Can't read %s: larger than %s.\n", path, kInputFileMaxText);
      return true;
    case InputFailure::kOpen:
    case InputFailure::kNotRegular: break;
  }
  print_error("\nERROR: Can't open %s.\n", path);
  return true;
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
