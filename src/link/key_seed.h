// The secret that keys an area's MSGID hash (siphash.h): 128 bits drawn
// afresh for each area, so that no one can compute in advance which keys
// will collide in it.
#ifndef KESTRAN_LINK_KEY_SEED_H
#define KESTRAN_LINK_KEY_SEED_H

#include <cstdint>

#include "link/siphash.h"

// 128 bits from the kernel's random source (getrandom, without waiting for
// it at early boot; else /dev/urandom). When neither can be had, a key made
// by fallback_key_seed from the clocks, the process id and an address, which
// still differs from run to run. Never fails and never blocks.
SipKey fresh_key_seed();
// The key of last resort, from a clock reading in nanoseconds, the process
// id and an address of this process, hashed into both halves of the key
// under fixed keys: a change of any one of them gives another key. Never
// fails.
SipKey fallback_key_seed(uint64_t clock_ns, uint64_t pid, uint64_t address);

#endif
