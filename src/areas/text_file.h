// Reading configuration files as text, the same on every host: a CR right
// before LF is dropped and a 0x1A that is the file's last byte is not data.
#ifndef KESTRAN_AREAS_TEXT_FILE_H
#define KESTRAN_AREAS_TEXT_FILE_H

#include <cstdio>

#include "areas/input_file.h"

// A text file open for reading: the file, and the stream over it that text_read_line reads. It stays where it
// was opened until it is closed.
struct TextFile {
  InputFile input;
  std::FILE* stream = nullptr;
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
};

// Opens `path` with input_open (any kind of file: a pipe too) and makes its stream, which hands on the bytes
// unchanged, so that no C library converts line ends or stops at a 0x1A; text_read_line applies the text rules
// itself. Returns true, or false with `file->input.failure` saying why (kOpen for an empty path and a directory
// too; kStopped) and nothing left open.
bool text_open(TextFile* file, const char* path);
// Closes the stream and the file; nothing when they are not open.
void text_close(TextFile* file);
// Tells what became of the file `file` as the configuration and tag file readers report it: a file that could
// not be opened gives "\nERROR: Can't open PATH.\n", one past the size limit "\nERROR: Can't read PATH: larger
// than 64 MiB.\n" (both through print_error); a stop has been said already, and a read error ends the file like
// its end, without a line. Returns true when what was read is refused (the file could not be opened, passed the
// limit, or a stop came), false when it stands (the file was read to its end, or to a read error).
bool text_refused(const TextFile& file);
// Reads like fgets: at most size - 1 characters of the current line, through its LF, into `buf` with a NUL. A
// CR directly before an LF is dropped (the pair takes one place in `buf`, even when the CR would have been
// the last character of the piece); a CR before anything else stays. A 0x1A that is the file's last byte is
// the end of the file; elsewhere it is data. Returns `buf`, or null (with `buf` empty) when the file ends
// before any character, when size is below 2, or after a read error: like fgets, a read error drops the piece
// being read, and once the stream has an error every later call answers null.
char* text_read_line(char* buf, int size, std::FILE* in);

#endif
