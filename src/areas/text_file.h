// Reading configuration files as text, the same on every host: a CR right
// before LF is dropped and a 0x1A that is the file's last byte is not data.
#ifndef KESTRAN_AREAS_TEXT_FILE_H
#define KESTRAN_AREAS_TEXT_FILE_H

#include <cstdio>

// Opens `path` for reading in binary mode (the text rules are applied by text_read_line). Returns the stream, or null (also for a directory).
std::FILE* text_open(const char* path);
// Reads up to size - 1 characters of the current line, through its LF, into `buf` with a NUL; returns `buf`, or null at end of file.
char* text_read_line(char* buf, int size, std::FILE* in);

#endif
