#include "areas/file_writers.h"

#include <fcntl.h>

#include <cerrno>
#include <csignal>

// While the lease is held, a process that opens the file for writing waits
// for it to be given back, and the system tells the holder with SIGIO, whose
// default action would end the run: it is ignored for that moment, which
// lasts two system calls.
FileWriters file_writers(int fd) {
#if defined(F_SETLEASE)
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before = {};
  if (sigaction(SIGIO, &ignore, &before) != 0) return FileWriters::kUnknown;
  const int taken = ::fcntl(fd, F_SETLEASE, F_RDLCK);
  const int error = errno;
  if (taken == 0) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  sigaction(SIGIO, &before, nullptr);
  if (taken == 0) return FileWriters::kNone;
  return error == EAGAIN ? FileWriters::kSome : FileWriters::kUnknown;
#else
  (void)fd;
  return FileWriters::kUnknown;
#endif
}
