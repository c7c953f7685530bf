/*
 * Caps the address space at the pages mapped now, the first number in statm, converted to bytes,
 * plus the headroom.
 */
#include "support/address_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

bool limit_address_space(std::size_t headroom) {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  if (!(statm >> pages) || pages <= 0) return false;
  const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(headroom);
  // Lowering the hard limit too keeps an unprivileged process from raising it again.
  const struct rlimit rl = {limit, limit};
  return setrlimit(RLIMIT_AS, &rl) == 0;
}
