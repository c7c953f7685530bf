// A preload library for end-to-end tests: it makes one positioned write of
// the program it is loaded into fail, as a full disk or an I/O error would.
// KESTRAN_TEST_FAIL_PWRITE=N makes the N-th pwrite call (counted from 1)
// fail with EIO without writing anything; every other call goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);

static long pwrite_calls;

// True when this call is the one to fail.
static int fail_this_call(void) {
  const char* which = getenv("KESTRAN_TEST_FAIL_PWRITE");
  return which && ++pwrite_calls == atol(which);
}

// Fails this call when it is the chosen one, else passes it on to `name`
// of the next library (looked up once into `*next`).
static ssize_t positioned_write(pwrite_fn* next, const char* name, int fd, const void* buf, size_t n, off_t at) {
  if (!*next) *next = (pwrite_fn)dlsym(RTLD_NEXT, name);
  if (fail_this_call()) {
    errno = EIO;
    return -1;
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
