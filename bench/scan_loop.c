/* Reads the data header and the whole index, then makes one positioned read
   of frame header, message header and 2048 control bytes per message, at the
   frame offset that the index gives; the write form adds one positioned write
   of the link bytes per message. No checks beyond what it needs to run. */
#define _POSIX_C_SOURCE 200809L

#include "scan_loop.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "c_file.h"

enum {
  kReadSize = 28 + 238 + 2048,
  kControlAt = 28 + 238,
  kLinksAt = 28 + 174, /* reply-to and the ten reply links */
  kLinksSize = 44
};

static uint32_t le32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The scan of both entry points; with `write_links` each message's link bytes are written back. */
static int scan_area(const char* path, int write_links, struct ScanTotals* out) {
  unsigned char header[256];
  unsigned char buf[kReadSize];
  unsigned char* index = NULL;
  uint32_t count, n;
  int rc = -1;
  int sqd = bench_open_ext(path, ".sqd", write_links ? O_RDWR : O_RDONLY);
  int sqi = bench_open_ext(path, ".sqi", O_RDONLY);
  out->messages = 0;
  out->checksum = 0;
  if (sqd < 0 || sqi < 0) goto done;
  if (bench_read_full(sqd, header, sizeof header, 0) != (ssize_t)(sizeof header)) goto done;
  count = le32(header + 4);
  index = malloc((size_t)count * 12 + 1);
  if (!index || bench_read_full(sqi, index, (size_t)count * 12, 0) != (ssize_t)((size_t)count * 12)) goto done;
  for (n = 0; n < count; ++n) {
    const unsigned char* rec = index + (size_t)n * 12;
    ssize_t got = pread(sqd, buf, sizeof buf, (off_t)le32(rec));
    if (got < kControlAt) goto done;
    if (write_links && pwrite(sqd, buf + kLinksAt, kLinksSize, (off_t)le32(rec) + kLinksAt) != kLinksSize)
      goto done;
    out->messages++;
    out->checksum += le32(rec + 4) + (le32(buf + 20) ? buf[kControlAt] : 0);
  }
  rc = 0;
done:
  free(index);
  if (sqd >= 0) close(sqd);
  if (sqi >= 0) close(sqi);
  return rc;
}

int scan_loop(const char* path, struct ScanTotals* out) { return scan_area(path, 0, out); }

int scan_write_loop(const char* path, struct ScanTotals* out) { return scan_area(path, 1, out); }
