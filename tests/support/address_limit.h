// Running out of memory on purpose: a limit on the address space of the
// calling process, which a test sets in a child it forks for the purpose.
#ifndef KESTRAN_TESTS_ADDRESS_LIMIT_H
#define KESTRAN_TESTS_ADDRESS_LIMIT_H

#include <cstddef>

// Limits the address space (RLIMIT_AS) to what the process maps now plus `headroom` bytes, so that any
// larger allocation fails whatever the kernel's overcommit setting. Returns true when the limit is set.
bool limit_address_space(std::size_t headroom);

#endif
