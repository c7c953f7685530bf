/*
 * Each wrapper first asks fails_now, which counts the call if the armed fault applies to it and
 * tells whether its turn has come. If not, the arguments go unchanged to the real call; if so, the
 * wrapper mostly skips the kernel and returns failed(), with errno taken from the same fault.
 * Close and short transfers still reach the kernel. All wrappers share one `state` without
 * locking, so the count is meaningful only for calls from one thread.
 */
#include "support/msgbase_syscall_faults.h"

#include <unistd.h>

#include <cerrno>

#include "msgbase/msgbase_syscalls.h"

namespace {

// The calls, for deciding which ones a fault applies to.
enum class Call { kOpen, kClose, kFstat, kFcntl, kLock, kPread, kPwrite, kLstat };

// Indexed by the value of Call, so both lists must keep the same order.
const char* const kCallNames[] = {"open", "close", "fstat", "fcntl", "fcntl lock", "pread", "pwrite", "lstat"};

struct FaultState {
  bool armed = false;
  SysFault fault = SysFault::kEio;
  long nth = 0;
  long counted = 0;
  const char* fired = nullptr;
};

FaultState state;

// Whether the armed fault applies to `call` moving `n` bytes (0 for calls that move none).
bool applies(Call call, std::size_t n) {
  switch (state.fault) {
    case SysFault::kEio:
    case SysFault::kEintr:
      return true;
    case SysFault::kEnospc:
      return call == Call::kPwrite;
    case SysFault::kShort:
      // One byte would halve to 0, which a reader takes for end of file, so such calls are not
      // even counted.
      return (call == Call::kPread || call == Call::kPwrite) && n >= 2;
    case SysFault::kEnolck:
    case SysFault::kEinval:
      return call == Call::kLock;
  }
  return false;
}

// Counts `call` and answers whether it is the one to fail.
bool fails_now(Call call, std::size_t n = 0) {
  if (!state.armed || !applies(call, n)) return false;
  // Equality picks a single call: with nth 3, calls 1 and 2 pass, the third fails and the fourth
  // passes but still counts. As counting starts at 1, nth 0 never matches.
  if (++state.counted != state.nth) return false;
  state.fired = kCallNames[int(call)];
  return true;
}

// The errno of a failing call under the armed fault.
int fault_errno() {
  switch (state.fault) {
    case SysFault::kEio:
      return EIO;
    case SysFault::kEnospc:
      return ENOSPC;
    case SysFault::kEintr:
      return EINTR;
    case SysFault::kEnolck:
      return ENOLCK;
    case SysFault::kEinval:
      return EINVAL;
    case SysFault::kShort:
      break;
  }
  return 0;
}

// Sets errno for a failing call and returns -1.
int failed() {
  errno = fault_errno();
  return -1;
}

}  // namespace

const char* sys_fault_name(SysFault fault) {
  switch (fault) {
    case SysFault::kEio:
      return "EIO";
    case SysFault::kEnospc:
      return "ENOSPC";
    case SysFault::kShort:
      return "short";
    case SysFault::kEintr:
      return "EINTR";
    case SysFault::kEnolck:
      return "ENOLCK";
    case SysFault::kEinval:
      return "EINVAL";
  }
  return "?";
}

void sys_faults_arm(SysFault fault, long nth) {
  state = FaultState{true, fault, nth, 0, nullptr};
}

// Leaves `counted` and `fired` in place, so a test can still read them after disarming.
void sys_faults_disarm() { state.armed = false; }

long sys_faults_counted() { return state.counted; }

const char* sys_fault_fired() { return state.fired; }

int sys_open(const char* path, int flags) {
  if (fails_now(Call::kOpen)) return failed();
  return ::open(path, flags);
}

int sys_close(int fd) {
  if (!fails_now(Call::kClose)) return ::close(fd);
  ::close(fd);
  // Sets errno after the real close, which could otherwise overwrite it.
  return failed();
}

int sys_fstat(int fd, struct stat* st) {
  if (fails_now(Call::kFstat)) return failed();
  return ::fstat(fd, st);
}

int sys_lstat(const char* path, struct stat* st) {
  if (fails_now(Call::kLstat)) return failed();
  return ::lstat(path, st);
}

int sys_fcntl(int fd, int cmd, int arg) {
  if (fails_now(Call::kFcntl)) return failed();
  return ::fcntl(fd, cmd, arg);
}

int sys_fcntl_lock(int fd, int cmd, struct flock* fl) {
  if (fails_now(Call::kLock)) return failed();
  return ::fcntl(fd, cmd, fl);
}

ssize_t sys_pread(int fd, void* buf, std::size_t n, off_t at) {
  if (!fails_now(Call::kPread, n)) return ::pread(fd, buf, n, at);
  // A request for 7 bytes moves 3, and the caller gets the real call's result.
  if (state.fault == SysFault::kShort) return ::pread(fd, buf, n / 2, at);
  return failed();
}

ssize_t sys_pwrite(int fd, const void* buf, std::size_t n, off_t at) {
  if (!fails_now(Call::kPwrite, n)) return ::pwrite(fd, buf, n, at);
  if (state.fault == SysFault::kShort) return ::pwrite(fd, buf, n / 2, at);
  return failed();
}
