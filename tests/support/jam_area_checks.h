// Checks of JAM area files that the layer, end-to-end and fuzz-free tests
// share: which bytes of a .jhr a linker may change, and the base header's
// change counter.
#ifndef KESTRAN_TESTS_SUPPORT_JAM_AREA_CHECKS_H
#define KESTRAN_TESTS_SUPPORT_JAM_AREA_CHECKS_H

#include <cstdint>
#include <string>

// Returns "" when the two .jhr images differ only in mod_counter (bytes
// 8..11) and in the link bytes 24..35 of headers that the records of the
// index image `jdx` name, else the first other difference ("size changed" or
// "byte N changed").
std::string diff_outside_jam_links(const std::string& before_jhr, const std::string& after_jhr,
                                   const std::string& jdx);
// mod_counter of a .jhr image (0 when it is too short to hold one).
uint32_t jam_mod_counter(const std::string& jhr);
// Header offset that record n (1-based, inside the image) of the index image `jdx` names.
uint32_t jam_record_offset(const std::string& jdx, uint32_t n);

#endif
