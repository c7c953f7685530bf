#include "areas/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "run/run_state.h"
#include "run/stop_request.h"

namespace {

// The longest wait for a pipe's data between two looks at the stop flag. A
// signal ends the wait at once (poll is never restarted after a handler);
// the timeout only covers a signal that comes between the look and the wait.
constexpr int kPollTimeoutMs = 100;
// The piece that input_read_all asks for at a time.
constexpr std::size_t kReadPiece = 65536;

// Sets `f`'s failure. Returns false.
bool fail(InputFile* f, InputFailure failure, int error = 0) {
  f->failure = failure;
  f->error = error;
  return false;
}

// Ends the open or the read with the stop, which is said once for the run. Returns false.
bool stopped(InputFile* f) {
  stop_reading(f->path.c_str());
  return fail(f, InputFailure::kStopped);
}

// Waits until `f` (no regular file) has data or its end, or a stop signal
// came. Returns true when it may be read, false with the failure set.
bool wait_for_data(InputFile* f) {
  for (;;) {
    if (stop_signal) return stopped(f);
    struct pollfd p = {f->fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollTimeoutMs);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return fail(f, InputFailure::kRead, errno);
  }
}

}  // namespace

bool input_open(InputFile* f, const char* path, bool regular_only) {
  *f = InputFile{};
  f->path = path;
  if (stop_signal) return stopped(f);
  // O_NONBLOCK: a FIFO opens at once, without a writer; its data is waited
  // for in input_read, where a stop ends the wait.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(f, InputFailure::kOpen, errno);
  return input_adopt(f, fd, path, regular_only);
}

// A directory opens on some systems, but every read of it fails, which
// would read as an empty file; it is refused like a file that cannot be
// opened instead.
bool input_adopt(InputFile* f, int fd, const char* path, bool regular_only) {
  *f = InputFile{};
  f->path = path;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(f, InputFailure::kOpen, error);
  }
  InputFailure failure = InputFailure::kNone;
  if (regular_only && !S_ISREG(st.st_mode)) {
    failure = InputFailure::kNotRegular;
  } else if (S_ISDIR(st.st_mode)) {
    failure = InputFailure::kOpen;
  } else if (S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > kInputFileMax) {
    failure = InputFailure::kTooLarge;
  }
  if (failure != InputFailure::kNone) {
    ::close(fd);
    return fail(f, failure, failure == InputFailure::kOpen ? EISDIR : 0);
  }
  f->fd = fd;
  f->regular = S_ISREG(st.st_mode);
  f->device = st.st_dev;
  f->inode = st.st_ino;
  return true;
}

// One byte more than the limit is asked for, so that a file of exactly
// kInputFileMax bytes reads whole and a longer one is told apart from it.
long input_read(InputFile* f, char* buf, std::size_t size) {
  if (f->failure != InputFailure::kNone) return -1;
  const std::uint64_t room = kInputFileMax + 1 - f->taken;
  if (size > room) size = std::size_t(room);
  for (;;) {
    if (stop_signal) {
      stopped(f);
      return -1;
    }
    if (!f->regular && !wait_for_data(f)) return -1;
    const ssize_t got = ::read(f->fd, buf, size);
    if (got >= 0) {
      f->taken += std::uint64_t(got);
      if (f->taken <= kInputFileMax) return long(got);
      fail(f, InputFailure::kTooLarge);
      return -1;
    }
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      fail(f, InputFailure::kRead, errno);
      return -1;
    }
  }
}

bool input_read_all(InputFile* f, std::string* text) {
  char buf[kReadPiece];
  for (;;) {
    const long got = input_read(f, buf, sizeof buf);
    if (got < 0) return false;
    if (got == 0) return true;
    text->append(buf, std::size_t(got));
  }
}

void input_close(InputFile* f) {
  if (f->fd >= 0) ::close(f->fd);
  f->fd = -1;
}

// Read whole first (at most kInputFileMax bytes), so that the stream needs
// nothing of the file while the lines are read from it.
std::FILE* input_stream(InputFile* f) {
  f->text.clear();
  input_read_all(f, &f->text);
  std::FILE* stream = ::fmemopen(f->text.data(), f->text.size(), "r");
  if (!stream) fail(f, InputFailure::kOpen, errno);
  return stream;
}

std::string input_failure_text(const InputFile& f) {
  switch (f.failure) {
    case InputFailure::kNone: return "";
    case InputFailure::kOpen:
    case InputFailure::kRead: return std::strerror(f.error);
    case InputFailure::kNotRegular: return "not a regular file";
    case InputFailure::kTooLarge: return std::string("larger than ") + kInputFileMaxText;
    case InputFailure::kStopped: return "stopped";
  }
  return "";
}
