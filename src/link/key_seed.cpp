#include "link/key_seed.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

constexpr std::size_t kSeedBytes = 16;

// Fills `buf` whole from getrandom(2), retrying after a signal. Returns
// false when the kernel has no such call or its pool is not ready yet
// (GRND_NONBLOCK: a run never waits for it).
bool seed_from_getrandom(unsigned char* buf) {
  std::size_t got = 0;
  while (got < kSeedBytes) {
    const ssize_t n = getrandom(buf + got, kSeedBytes - got, GRND_NONBLOCK);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += std::size_t(n);
  }
  return true;
}

// Fills `buf` whole from /dev/urandom. Returns false when it cannot be
// opened or read (a chroot without it, no descriptors left).
bool seed_from_urandom(unsigned char* buf) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t got = 0;
  while (got < kSeedBytes) {
    const ssize_t n = read(fd, buf + got, kSeedBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  close(fd);
  return got == kSeedBytes;
}

// Public keys of the hash that spreads the inputs of the last-resort key
// over its two halves.
constexpr SipKey kFallbackKey0{0x6b657374726e3031ULL, 0};
constexpr SipKey kFallbackKey1{0x6b657374726e3032ULL, 0};

uint64_t read_clock_ns(clockid_t clock) {
  struct timespec ts{};
  clock_gettime(clock, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ULL + uint64_t(ts.tv_nsec);
}

}  // namespace

SipKey fallback_key_seed(uint64_t clock_ns, uint64_t pid, uint64_t address) {
  const uint64_t inputs[] = {clock_ns, pid, address};
  return SipKey{siphash13(kFallbackKey0, inputs, sizeof inputs), siphash13(kFallbackKey1, inputs, sizeof inputs)};
}

SipKey fresh_key_seed() {
  unsigned char buf[kSeedBytes];
  if (seed_from_getrandom(buf) || seed_from_urandom(buf)) {
    SipKey key;
    std::memcpy(&key.k0, buf, 8);
    std::memcpy(&key.k1, buf + 8, 8);
    return key;
  }
  // The address of a local differs between runs where the stack is placed
  // at random; the wall clock and the process id differ anyway.
  const unsigned char here = 0;
  return fallback_key_seed(read_clock_ns(CLOCK_MONOTONIC) ^ read_clock_ns(CLOCK_REALTIME), uint64_t(getpid()),
                           uint64_t(reinterpret_cast<uintptr_t>(&here)));
}
