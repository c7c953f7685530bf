/* A preload library for the sharing benchmark: it makes every positioned
   write into an area's header file slow, as on a small board or a network
   disk. With KESTRAN_STRETCH_MICROS=N and KESTRAN_STRETCH_FILE=SUFFIX (".sqd"
   or ".jhr"), each pwrite to a descriptor whose file name ends in SUFFIX
   takes N microseconds longer: the write is made, then the call sleeps until
   N microseconds after it began, less the last 60 µs, which it spends
   polling the clock, so that the timer's slack does not lengthen it. Every
   other call goes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);

/* The last stretch of a wait, in nanoseconds, that is spent polling the clock rather than sleeping. */
#define POLL_NANOS 60000LL

static long long now_nanos(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* Nanoseconds each write to the header file is made longer; 0 when none is asked for. */
static long long stretch_nanos(void) {
  static long long nanos = -1;
  if (nanos < 0) {
    const char* micros = getenv("KESTRAN_STRETCH_MICROS");
    nanos = micros ? atoll(micros) * 1000LL : 0;
  }
  return nanos;
}

/* True when `fd` names a file whose name ends in KESTRAN_STRETCH_FILE. */
static int is_header_file(int fd) {
  const char* suffix = getenv("KESTRAN_STRETCH_FILE");
  if (!suffix || !*suffix) return 0;
  char link[64], name[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, name, sizeof name - 1);
  if (n <= 0) return 0;
  name[n] = '\0';
  const size_t len = strlen(suffix);
  return (size_t)n >= len && strcmp(name + n - len, suffix) == 0;
}

/* Waits until `until` (monotonic nanoseconds): sleeps, then polls the last POLL_NANOS. */
static void wait_until(long long until) {
  const long long sleep_for = until - POLL_NANOS - now_nanos();
  if (sleep_for > 0) {
    struct timespec ts = {(time_t)(sleep_for / 1000000000LL), (long)(sleep_for % 1000000000LL)};
    nanosleep(&ts, NULL);
  }
  while (now_nanos() < until) {
  }
}

static ssize_t pass_pwrite(pwrite_fn* next, const char* name, int fd, const void* buf, size_t n, off_t at) {
  if (!*next) *next = (pwrite_fn)dlsym(RTLD_NEXT, name);
  const long long began = now_nanos();
  const ssize_t done = (*next)(fd, buf, n, at);
  const int saved = errno;
  if (stretch_nanos() > 0 && is_header_file(fd)) wait_until(began + stretch_nanos());
  errno = saved;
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
