// A preload library for end-to-end tests: it makes chosen allocations of the
// program it is loaded into fail, as memory pressure would.
// KESTRAN_TEST_FAIL_MALLOC=S makes every malloc of exactly S bytes fail with
// ENOMEM; every other call goes through to the C library's allocator.
#include <errno.h>
#include <stdlib.h>

void* __libc_malloc(size_t n);

void* malloc(size_t n) {
  static long failing = -1;  // the size that fails; 0 = none
  if (failing < 0) {
    const char* size = getenv("KESTRAN_TEST_FAIL_MALLOC");
    failing = size ? atol(size) : 0;
  }
  if (failing > 0 && n == (size_t)failing) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(n);
}
