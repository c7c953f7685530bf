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

// The finaliser of SplitMix64 (Steele, Lea and Flood, 2014): every input bit
// changes about half of the output bits.
uint64_t spread(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

uint64_t clock_ns(clockid_t clock) {
  struct timespec ts{};
  clock_gettime(clock, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ULL + uint64_t(ts.tv_nsec);
}

}  // namespace

SipKey fallback_key_seed(uint64_t clock_ns, uint64_t pid, uint64_t address) {
  const uint64_t a = spread(clock_ns ^ 0x9e3779b97f4a7c15ULL);
  const uint64_t b = spread(a ^ pid);
  const uint64_t c = spread(b ^ address);
  return SipKey{c, spread(c ^ a)};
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
  return fallback_key_seed(clock_ns(CLOCK_MONOTONIC) ^ clock_ns(CLOCK_REALTIME), uint64_t(getpid()),
                           uint64_t(reinterpret_cast<uintptr_t>(&here)));
}
