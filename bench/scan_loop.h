/* The baseline of the scan benchmark: the least a reader of a Squish area can
   do per message, written in plain C. */
#ifndef KESTRAN_BENCH_SCAN_LOOP_H
#define KESTRAN_BENCH_SCAN_LOOP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a scan saw: messages visited and a checksum of unique ids and first control bytes. */
struct ScanTotals {
  uint64_t messages;
  uint64_t checksum;
};

/* Scans area `path` with one pread per message. Returns 0 and fills `out`, or -1 on failure. */
int scan_loop(const char* path, struct ScanTotals* out);
/* The same scan, plus one pwrite per message of the 44 link bytes (174..217 of
   the message header) as read, so the files keep their bytes. Returns 0 and
   fills `out`, or -1 on failure. */
int scan_write_loop(const char* path, struct ScanTotals* out);

#ifdef __cplusplus
}
#endif

#endif
