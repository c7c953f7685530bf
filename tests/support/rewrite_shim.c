// A preload library for end-to-end tests: another program's rewrite of a
// header, made in the middle of the run it is loaded into. Right after the
// N-th pwrite of the program (KESTRAN_TEST_REWRITE_AFTER=N, counted from 1)
// it writes the bytes of the file KESTRAN_TEST_REWRITE_FROM at offset
// KESTRAN_TEST_REWRITE_AT of the same file, as a reader that marks a
// message read would, while the program goes on with its batch.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);

static long pwrite_calls;

// Writes the chosen bytes into the file `fd` refers to, with `next`.
static void rewrite(pwrite_fn next, int fd) {
  const char* from = getenv("KESTRAN_TEST_REWRITE_FROM");
  const char* at = getenv("KESTRAN_TEST_REWRITE_AT");
  if (!from || !at) return;
  char bytes[4096];
  FILE* f = fopen(from, "rb");
  if (!f) return;
  const size_t n = fread(bytes, 1, sizeof bytes, f);
  fclose(f);
  if (n > 0 && next(fd, bytes, n, (off_t)atoll(at)) != (ssize_t)n) _exit(99);
}

static ssize_t positioned_write(pwrite_fn* next, const char* name, int fd, const void* buf, size_t n, off_t at) {
  if (!*next) *next = (pwrite_fn)dlsym(RTLD_NEXT, name);
  const ssize_t done = (*next)(fd, buf, n, at);
  const char* after = getenv("KESTRAN_TEST_REWRITE_AFTER");
  if (after && ++pwrite_calls == atol(after)) rewrite(*next, fd);
  return done;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static pwrite_fn next;
  return positioned_write(&next, "pwrite", fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  static pwrite_fn next;
  return positioned_write(&next, "pwrite64", fd, buf, n, at);
}
