// Pieces shared by the benchmarks: clock, generated areas, the layer scan.
#ifndef KESTRAN_BENCH_BENCH_SUPPORT_H
#define KESTRAN_BENCH_BENCH_SUPPORT_H

#include <cstdint>
#include <string>

#include "scan_loop.h"

// Seconds of the monotonic clock.
double now_seconds();
// Size of a file in MiB; 0 when it cannot be had.
double file_mib(const std::string& path);
// True when the area at `path` opens and holds `count` messages.
bool area_ready(const std::string& path, uint32_t count);
// Writes a generated area of `count` messages (60 % replies) in a child process. Returns true when written.
bool generate_area(const std::string& path, uint32_t count);
// Scans `path` through the layer as KESTRAN's message scan does. Returns true when every message was read.
bool scan_layer(const char* path, ScanTotals* t);

#endif
