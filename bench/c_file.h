/* File helpers of the C loops that the benchmarks measure the program against. */
#ifndef KESTRAN_BENCH_C_FILE_H
#define KESTRAN_BENCH_C_FILE_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens `path` followed by `ext` (4 characters, such as ".sqd") with `flags`. Returns the fd, or -1. */
int bench_open_ext(const char* path, const char* ext, int flags);

/* Reads `n` bytes at `at`, whatever the short reads. Returns the bytes read (fewer at the end of
   the file), or -1 on a failed read. */
ssize_t bench_read_full(int fd, void* buf, size_t n, off_t at);

#ifdef __cplusplus
}
#endif

#endif
