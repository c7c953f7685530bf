// A preload library for end-to-end tests: it stops the program it is loaded
// into for good at one positioned write, so that a test can send signals to
// a process that is stuck in the middle of its write-back.
// KESTRAN_TEST_STALL_PWRITE=N makes the N-th pwrite call (counted from 1)
// create the file KESTRAN_TEST_STALL_MARK and then wait without end; a
// signal handler still runs (and may end the process), but the call never
// returns. Every other call goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);

static long pwrite_calls;

// Waits for good when this call is the chosen one, else passes it on to
// `name` of the next library (looked up once into `*next`).
static ssize_t positioned_write(pwrite_fn* next, const char* name, int fd, const void* buf, size_t n, off_t at) {
  const char* which = getenv("KESTRAN_TEST_STALL_PWRITE");
  if (!*next) *next = (pwrite_fn)dlsym(RTLD_NEXT, name);
  if (which && ++pwrite_calls == atol(which)) {
    const char* mark = getenv("KESTRAN_TEST_STALL_MARK");
    if (mark) close(open(mark, O_WRONLY | O_CREAT, 0644));
    for (;;) pause();
  }
  return (*next)(fd, buf, n, at);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static pwrite_fn next;
  return positioned_write(&next, "pwrite", fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  static pwrite_fn next;
  return positioned_write(&next, "pwrite64", fd, buf, n, at);
}
