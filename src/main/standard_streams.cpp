#include "main/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr int kStandardDescriptors = 3;

}  // namespace

// A process started with `>&-` or `2>&-` would otherwise get its first area
// or configuration file on that descriptor, and everything printed would be
// written into the file. The descriptors are filled in ascending order, so
// the lowest free one, which open() takes, is the one being filled.
bool open_standard_streams() {
  bool all_open = true;
  for (int fd = 0; fd < kStandardDescriptors; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened == fd) continue;
    if (opened >= 0) ::close(opened);
    all_open = false;
  }
  return all_open;
}

// On a pipe or a file standard output is otherwise flushed only when the
// buffer fills or a progress line flushes it, while standard error is not
// buffered at all. Under `2>&1 | ...` an error then came out before the
// previous area's "Updated" line. With a flush at every line feed (the
// progress lines, which end in a carriage return, flush themselves) the two
// streams interleave in the order things happened.
void line_buffer_standard_output() { std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ); }
