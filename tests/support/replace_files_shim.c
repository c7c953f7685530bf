// A preload library for end-to-end tests: another program's change to the
// area files in the middle of the run it is loaded into, at a point of its
// reading. Right after the N-th pread of the program
// (KESTRAN_TEST_REPLACE_AFTER_PREAD=N, counted from 1) every regular file of
// the directory KESTRAN_TEST_REPLACE_FROM is written over the file of the
// same name in the directory KESTRAN_TEST_REPLACE_INTO, in place (the same
// file, as the program has it open), and cut to its length. A change that
// fails ends the program with status 97.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);

static long pread_calls;

// Copies the file `from` over the file `into`, in place. Returns 0, or -1.
static int copy_over(const char* from, const char* into) {
  const int in = open(from, O_RDONLY | O_CLOEXEC);
  const int out = open(into, O_WRONLY | O_CLOEXEC);
  int rc = in >= 0 && out >= 0 ? 0 : -1;
  char buf[65536];
  off_t at = 0;
  for (ssize_t got; rc == 0 && (got = read(in, buf, sizeof buf)) != 0; at += got) {
    if (got < 0 || write(out, buf, (size_t)got) != got) rc = -1;
  }
  if (rc == 0 && ftruncate(out, at) != 0) rc = -1;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return rc;
}

static void replace_files(void) {
  const char* from = getenv("KESTRAN_TEST_REPLACE_FROM");
  const char* into = getenv("KESTRAN_TEST_REPLACE_INTO");
  if (!from || !into) return;
  DIR* d = opendir(from);
  if (!d) _exit(97);
  for (struct dirent* e; (e = readdir(d)) != NULL;) {
    char src[4096], dst[4096];
    struct stat st;
    snprintf(src, sizeof src, "%s/%s", from, e->d_name);
    snprintf(dst, sizeof dst, "%s/%s", into, e->d_name);
    if (stat(src, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (copy_over(src, dst) != 0) _exit(97);
  }
  closedir(d);
}

static ssize_t positioned_read(pread_fn* next, const char* name, int fd, void* buf, size_t n, off_t at) {
  if (!*next) *next = (pread_fn)dlsym(RTLD_NEXT, name);
  const ssize_t done = (*next)(fd, buf, n, at);
  const int saved = errno;
  const char* after = getenv("KESTRAN_TEST_REPLACE_AFTER_PREAD");
  if (after && ++pread_calls == atol(after)) replace_files();
  errno = saved;
  return done;
}

ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  static pread_fn next;
  return positioned_read(&next, "pread", fd, buf, n, at);
}

ssize_t pread64(int fd, void* buf, size_t n, off_t at) {
  static pread_fn next;
  return positioned_read(&next, "pread64", fd, buf, n, at);
}
