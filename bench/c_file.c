/*
 * Opens area files by base name and extension, and reads byte ranges at given offsets without
 * moving the descriptor's file position.
 */
#include "c_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int bench_open_ext(const char* path, const char* ext, int flags) {
  size_t n = strlen(path);
  char* name = malloc(n + 5);
  int fd;
  if (!name) return -1;
  memcpy(name, path, n);
  /* The fifth byte is the terminating NUL, so ext must have exactly four characters. */
  memcpy(name + n, ext, 5);
  fd = open(name, flags);
  free(name);
  return fd;
}

ssize_t bench_read_full(int fd, void* buf, size_t n, off_t at) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(fd, (char*)buf + done, n - done, at + (off_t)done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += (size_t)got;
  }
  return (ssize_t)done;
}
