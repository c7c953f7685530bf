// Reading configuration files as text, the same on every host: a CR right
// before LF is dropped and a 0x1A that is the file's last byte is not data.
#ifndef KESTRAN_AREAS_TEXT_FILE_H
#define KESTRAN_AREAS_TEXT_FILE_H

#include <cstdio>

// Opens `path` for reading in binary mode, so that no C library converts line ends or stops at a 0x1A;
// text_read_line applies the text rules itself. Returns the stream, or null when the file cannot be opened
// (an empty path and a directory too).
std::FILE* text_open(const char* path);
// Reads like fgets: at most size - 1 characters of the current line, through its LF, into `buf` with a NUL. A
// CR directly before an LF is dropped (the pair takes one place in `buf`, even when the CR would have been
// the last character of the piece); a CR before anything else stays. A 0x1A that is the file's last byte is
// the end of the file; elsewhere it is data. Returns `buf`, or null (with `buf` empty) when the file ends
// before any character, when size is below 2, or after a read error: like fgets, a read error drops the piece
// being read, and once the stream has an error every later call answers null.
char* text_read_line(char* buf, int size, std::FILE* in);

#endif
