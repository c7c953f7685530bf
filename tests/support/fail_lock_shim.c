// A preload library for end-to-end tests: it makes every request for a
// write lock of the program it is loaded into fail, as on a network file
// system without working locks. KESTRAN_TEST_FAIL_LOCK=ENOLCK (or EINVAL,
// EBADF) names the errno; every other fcntl call goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

typedef int (*fcntl_fn)(int, int, ...);

// The errno to fail write-lock requests with, or 0 when none is set.
static int lock_errno(void) {
  const char* name = getenv("KESTRAN_TEST_FAIL_LOCK");
  if (!name) return 0;
  if (strcmp(name, "ENOLCK") == 0) return ENOLCK;
  if (strcmp(name, "EINVAL") == 0) return EINVAL;
  if (strcmp(name, "EBADF") == 0) return EBADF;
  return 0;
}

// True for a request that sets a write lock.
static int sets_write_lock(int cmd, void* arg) {
  if (cmd != F_SETLK && cmd != F_SETLKW && cmd != F_OFD_SETLK && cmd != F_OFD_SETLKW) return 0;
  return arg && ((struct flock*)arg)->l_type == F_WRLCK;
}

static int pass_on(fcntl_fn* next, const char* name, int fd, int cmd, void* arg) {
  if (!*next) *next = (fcntl_fn)dlsym(RTLD_NEXT, name);
  const int err = lock_errno();
  if (err && sets_write_lock(cmd, arg)) {
    errno = err;
    return -1;
  }
  return (*next)(fd, cmd, arg);
}

// Every fcntl command passes an int or a pointer, which both fit a pointer's width.
int fcntl(int fd, int cmd, ...) {
  static fcntl_fn next;
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return pass_on(&next, "fcntl", fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
  static fcntl_fn next;
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return pass_on(&next, "fcntl64", fd, cmd, arg);
}
