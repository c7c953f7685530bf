// Checks of JAM area files that the layer, end-to-end and fuzz-free tests
// share: which bytes of a .jhr a linker may change, and the base header's
// change counter.
#ifndef KESTRAN_TESTS_SUPPORT_JAM_AREA_CHECKS_H
#define KESTRAN_TESTS_SUPPORT_JAM_AREA_CHECKS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Returns "" when the two .jhr images differ only in mod_counter (bytes
// 8..11) and in the link bytes 24..35 of headers that the records of the
// index image `jdx` name, else the first other difference ("size changed" or
// "byte N changed").
std::string diff_outside_jam_links(const std::string& before_jhr, const std::string& after_jhr,
                                   const std::string& jdx);
// Returns "" when the two .jhr images differ only in mod_counter and in the
// link bytes 24..35 of the headers that are live in `before_jhr` by the
// index image `jdx` (the record names a header with the signature and the
// record's number, its deleted bit clear), else the first other difference.
// Stricter than diff_outside_jam_links: deleted headers, old copies of moved
// headers and the reserved bytes of the base header must stay as they were.
std::string diff_outside_live_jam_links(const std::string& before_jhr, const std::string& after_jhr,
                                        const std::string& jdx);
// The same for two .jhr images `a` and `b` of an area that another program
// changed too: they may differ in mod_counter and in the link bytes of the
// headers that are live in the images `live_jhr` and `live_jdx` (the area
// as it was when a linker opened it), nowhere else.
std::string diff_outside_jam_links_of(const std::string& a, const std::string& b, const std::string& live_jhr,
                                      const std::string& live_jdx);
// The data of the last subfield with id `id` (hi_id 0) of the header at
// `offset` of the .jhr image `jhr`, or "" when it has none or its
// subfields do not lie inside the image.
std::string jam_subfield_at(const std::string& jhr, uint32_t offset, uint16_t id);

// One index record of a JAM area as its files hold it, read from their images without the layer.
struct JamRecordLinks {
  char state = '-';  // 'L' live, 'D' the record's own header marked deleted, '-' an empty record, '?' anything else
  uint32_t reply_to = 0;  // the link fields, for a live record only
  uint32_t reply_1st = 0;
  uint32_t reply_next = 0;
  bool operator==(const JamRecordLinks&) const = default;
};
// Prints "r/f/n" for a live record and its state character otherwise.
void PrintTo(const JamRecordLinks& r, std::ostream* os);
// The records of the index image `jdx`, with the headers of the .jhr image `jhr` that they name.
std::vector<JamRecordLinks> jam_record_links(const std::string& jhr, const std::string& jdx);
// The same as one line: each record as PrintTo prints it, one space between records.
std::string jam_links_text(const std::string& jhr, const std::string& jdx);
// Header offset of a live record of a message numbered `number` in the images, or 0 when there is none.
uint32_t jam_live_offset(const std::string& jhr, const std::string& jdx, uint32_t number);

// mod_counter of a .jhr image (0 when it is too short to hold one).
uint32_t jam_mod_counter(const std::string& jhr);
// Header offset that record n (1-based, inside the image) of the index image `jdx` names.
uint32_t jam_record_offset(const std::string& jdx, uint32_t n);

#endif
