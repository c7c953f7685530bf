// Running out of memory on purpose: a limit on the address space of the
// calling process, which a test sets in a child it forks for the purpose.
#ifndef KESTRAN_TESTS_ADDRESS_LIMIT_H
#define KESTRAN_TESTS_ADDRESS_LIMIT_H

#include <sys/types.h>

#include <cstddef>

// Limits the address space (RLIMIT_AS) to what the process maps now plus `headroom` bytes, so that any
// larger allocation fails whatever the kernel's overcommit setting. Returns true when the limit is set.
bool limit_address_space(std::size_t headroom);

// Exit statuses of a child that a test forks to run out of memory in.
constexpr int kChildFailed = 1;   // an expectation failed in the child (it printed which)
constexpr int kChildNoLimit = 2;  // the address-space limit could not be set
// Ends such a child, with kChildFailed when an expectation failed in it, else 0.
[[noreturn]] void end_test_child();
// Waits for the child `pid` and expects it to have ended with 0.
void expect_child_passed(pid_t pid);

#endif
