// A preload library for end-to-end tests: it records the lock requests and
// positioned writes of the program it is loaded into, so that a test can
// tell what was written under which hold of a lock. With
// KESTRAN_TEST_CALL_LOG=FILE every successful request to set a write lock
// appends "lock FD" to FILE, every successful unlock "unlock FD", every
// pwrite "pwrite FD OFFSET LENGTH RESULT" and every pread "pread FD OFFSET
// LENGTH RESULT"; the calls themselves go through unchanged.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

typedef int (*fcntl_fn)(int, int, ...);
typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);
typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);

// The log's descriptor, opened at the first call; -1 when no log is asked for or it cannot be opened.
static int log_fd(void) {
  static int fd = -2;
  if (fd == -2) {
    const char* path = getenv("KESTRAN_TEST_CALL_LOG");
    fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }
  return fd;
}

// Appends one line to the log, keeping errno as the logged call left it; a
// line that cannot be written whole ends the program, so that a test never
// reads a log with a hole in it.
static void log_line(const char* line, int len) {
  const int saved = errno;
  const int fd = log_fd();
  if (fd >= 0 && write(fd, line, (size_t)len) != len) _exit(98);
  errno = saved;
}

// True for a request that sets or clears a record lock.
static int sets_lock(int cmd) { return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW; }

static int pass_fcntl(fcntl_fn* next, const char* name, int fd, int cmd, void* arg) {
  if (!*next) *next = (fcntl_fn)dlsym(RTLD_NEXT, name);
  const int rc = (*next)(fd, cmd, arg);
  if (rc == 0 && sets_lock(cmd) && arg) {
    const short type = ((struct flock*)arg)->l_type;
    char line[64];
    const int len = snprintf(line, sizeof line, "%s %d\n", type == F_UNLCK ? "unlock" : "lock", fd);
    if (type == F_WRLCK || type == F_UNLCK) log_line(line, len);
  }
  return rc;
}

// Every fcntl command passes an int or a pointer, which both fit a pointer's width.
int fcntl(int fd, int cmd, ...) {
  static fcntl_fn next;
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return pass_fcntl(&next, "fcntl", fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
  static fcntl_fn next;
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return pass_fcntl(&next, "fcntl64", fd, cmd, arg);
}

static ssize_t pass_pwrite(pwrite_fn* next, const char* name, int fd, const void* buf, size_t n, off_t at) {
  if (!*next) *next = (pwrite_fn)dlsym(RTLD_NEXT, name);
  const ssize_t done = (*next)(fd, buf, n, at);
  char line[96];
  const int len = snprintf(line, sizeof line, "pwrite %d %lld %zu %zd\n", fd, (long long)at, n, done);
  log_line(line, len);
  return done;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static pwrite_fn next;
  return pass_pwrite(&next, "pwrite", fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  static pwrite_fn next;
  return pass_pwrite(&next, "pwrite64", fd, buf, n, at);
}

static ssize_t pass_pread(pread_fn* next, const char* name, int fd, void* buf, size_t n, off_t at) {
  if (!*next) *next = (pread_fn)dlsym(RTLD_NEXT, name);
  const ssize_t done = (*next)(fd, buf, n, at);
  char line[96];
  const int len = snprintf(line, sizeof line, "pread %d %lld %zu %zd\n", fd, (long long)at, n, done);
  log_line(line, len);
  return done;
}

ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  static pread_fn next;
  return pass_pread(&next, "pread", fd, buf, n, at);
}

ssize_t pread64(int fd, void* buf, size_t n, off_t at) {
  static pread_fn next;
  return pass_pread(&next, "pread64", fd, buf, n, at);
}
