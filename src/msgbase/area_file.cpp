#include "msgbase/area_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "msgbase/msgbase_syscalls.h"

// Closes the descriptor if one is held; a close error cannot be reported here.
FileHolder::~FileHolder() {
  if (fd >= 0) sys_close(fd);
}

// open() again after EINTR. Returns the fd, or -1.
static int open_retrying(const char* path, int flags) {
  for (;;) {
    int fd = sys_open(path, flags);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// fstat() again after EINTR. Returns 0, or -1.
static int fstat_retrying(int fd, struct stat* st) {
  for (;;) {
    if (sys_fstat(fd, st) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// fcntl() with an int argument again after EINTR. Returns fcntl's result, or -1.
static int fcntl_retrying(int fd, int cmd, int arg) {
  for (;;) {
    int rc = sys_fcntl(fd, cmd, arg);
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

// Lowest descriptor an area file may be kept on: 0 to 2 are the standard
// streams, and a file kept there would receive whatever the program prints.
constexpr int kFirstFileDescriptor = 3;

// Moves `fd` to a descriptor of kFirstFileDescriptor or above when it is
// below. Returns the descriptor to keep, or -1 (with `fd` closed).
static int above_standard_streams(int fd) {
  if (fd >= kFirstFileDescriptor) return fd;
  const int moved = fcntl_retrying(fd, F_DUPFD_CLOEXEC, kFirstFileDescriptor);
  sys_close(fd);
  return moved;
}

// Opens `path` with `access` without blocking (a FIFO must not hang the run),
// insists on a regular file, then clears O_NONBLOCK again. Returns the fd, or
// -1.
static int open_with(const char* path, int access) {
  int fd = open_retrying(path, access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  fd = above_standard_streams(fd);
  if (fd < 0) return -1;
  struct stat st;
  int flags = fcntl_retrying(fd, F_GETFL, 0);
  if (fstat_retrying(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      fcntl_retrying(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    sys_close(fd);
    errno = EINVAL;  // not a usable file; no point trying read-only
    return -1;
  }
  return fd;
}

// Read-write is tried first because update opens write headers; when only
// reading is allowed the area still opens, and its update opens fail at the
// lock.
int open_regular_file(const char* path, bool for_update, int* write_error) {
  if (!for_update) return open_with(path, O_RDONLY);
  int fd = open_with(path, O_RDWR);
  if (fd >= 0) return fd;
  if (errno != EACCES && errno != EROFS && errno != EPERM) return -1;
  if (write_error) *write_error = errno;
  return open_with(path, O_RDONLY);
}

// Linux releases the descriptor even when close() is interrupted, so EINTR is
// not retried: a second close() could hit a descriptor that another open has
// been given since.
int close_file(FileHolder& f) {
  if (f.fd < 0) return 0;
  int rc = sys_close(f.fd);
  f.fd = -1;
  return rc == 0 || errno == EINTR ? 0 : -1;
}

off_t file_size(int fd) {
  struct stat st;
  if (fstat_retrying(fd, &st) != 0) return -1;
  return st.st_size;
}

ssize_t read_at(int fd, void* buf, std::size_t n, off_t at) {
  char* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = sys_pread(fd, p + done, n - done, at + off_t(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += std::size_t(got);
  }
  return ssize_t(done);
}

bool write_at(int fd, const void* buf, std::size_t n, off_t at) {
  const char* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = sys_pwrite(fd, p + done, n - done, at + off_t(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) return false;
    done += std::size_t(put);
  }
  return true;
}

bool open_area_files(const char* path, const AreaFileNames& names, bool for_update, FileHolder* main,
                     FileHolder* index, bool* writable, int* write_error, const char** failed) {
  *failed = names.main;
  const std::size_t len = std::strlen(path);
  std::unique_ptr<char[]> name(new (std::nothrow) char[len + 5]);
  if (!name) {
    errno = ENOMEM;
    return false;
  }
  std::memcpy(name.get(), path, len);
  char* ext = name.get() + len;
  std::memcpy(ext, names.main, 5);
  main->fd = open_regular_file(name.get(), for_update, write_error);
  bool upper = false;
  if (main->fd < 0) {
    if (errno != ENOENT) return false;
    std::memcpy(ext, names.main_upper, 5);
    main->fd = open_regular_file(name.get(), for_update, write_error);
    if (main->fd < 0) {
      if (errno != ENOENT) *failed = names.main_upper;
      return false;
    }
    upper = true;
  }
  *writable = file_writable(main->fd);
  *failed = upper ? names.index_upper : names.index;
  std::memcpy(ext, *failed, 5);
  index->fd = open_regular_file(name.get(), false);
  return index->fd >= 0;
}

// "DIR/." is looked at, which names the directory itself when DIR is one or
// a link to one.
bool directory_of_exists(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (!slash) return true;
  const std::size_t len = std::size_t(slash - path);
  std::unique_ptr<char[]> dir(new (std::nothrow) char[len + 3]);
  if (!dir) return true;
  std::memcpy(dir.get(), path, len);
  std::memcpy(dir.get() + len, "/.", 3);
  struct stat st;
  for (;;) {
    if (sys_lstat(dir.get(), &st) == 0) return S_ISDIR(st.st_mode);
    if (errno != EINTR) return errno != ENOENT && errno != ENOTDIR;
  }
}

bool file_writable(int fd) {
  const int flags = fcntl_retrying(fd, F_GETFL, 0);
  return flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
}
