// A recording stand-in for the area pass: keeps every path passed to
// link_area and answers 1, or 0 on one chosen call.
#ifndef KESTRAN_TESTS_STUB_LINK_AREA_H
#define KESTRAN_TESTS_STUB_LINK_AREA_H

#include <string>
#include <vector>

// Forgets the recorded paths; from now on call number `stop_at` (1-based) answers 0, and 0 means never.
void stub_link_area_reset(int stop_at = 0);
// The paths passed to link_area since the last reset, in call order.
const std::vector<std::string>& stub_link_area_paths();

#endif
