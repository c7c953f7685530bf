// Helpers for the JAM layer tests: small areas written with the JAM writer,
// the raw bytes of their three files, and what a read open of each message
// must give according to the format alone.
#ifndef KESTRAN_TESTS_MSGBASE_JAM_FIXTURE_H
#define KESTRAN_TESTS_MSGBASE_JAM_FIXTURE_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "support/e2e_checks.h"       // get32, put32, first_difference
#include "support/jam_area_checks.h"  // diff_outside_jam_links, jam_mod_counter, jam_record_offset
#include "tools/jam_writer.h"

// The three files of a JAM area, byte for byte.
struct JamSnapshot {
  std::string jhr;
  std::string jdt;
  std::string jdx;
};

// Reads PATH.jhr, PATH.jdt and PATH.jdx.
JamSnapshot jam_snapshot(const std::string& base);
// Writes `s` back to the three files in place (same files, as other programs do).
bool jam_restore(const std::string& base, const JamSnapshot& s);
// Writes an area with the JAM writer; false (and a test failure) when it cannot.
bool make_jam(const std::string& base, const std::vector<JamAreaMessage>& messages,
              const JamAreaSettings& settings = {});
// Five messages: 1 a live root, 2 a live reply to it, 3 deleted, 4 purged
// (an empty record), 5 a live reply whose header was moved to the end.
std::vector<JamAreaMessage> jam_five_messages();
// Opens the JAM area at `base` (kAreaOpenWord0, or kAreaOpenDryRun with `dry_run`).
AreaHandle* open_jam(const std::string& base, bool dry_run = false);

// Writes `bytes` at `at` of the file at `path` from a child process, as
// another program would, without taking any lock. (A write from this process
// would close a descriptor of the file, and with it drop this process's own
// record locks on it.) Returns true when the child wrote them all.
bool write_from_another_process(const std::string& path, off_t at, const std::string& bytes);

// What a read open of record n must give, from the file images alone.
struct JamExpected {
  int32_t failure = kUpdateRefused;  // when it does not open: kOpenNoMessage, kOpenHeaderTooLong or kUpdateRefused
  bool opens = false;
  std::string header;     // the 76 stored fixed bytes
  std::string subfields;  // the subfield bytes after them
};
// The format's rules for record n (1..records) of an area with base number
// `base_msg_num`: a record of two 0xFFFFFFFF words is no message; a header
// past the base header, inside the file, with the signature and the record's
// number is no message when marked deleted, and opens when at most 65536
// subfield bytes fill its subfield_len exactly and lie inside the file, and
// no other record names an offset inside those bytes where the signature
// stands; anything else is damaged.
JamExpected jam_expected(const JamSnapshot& s, uint32_t base_msg_num, uint32_t n);
// Whether an update open of record n must succeed, from the file images
// alone: exactly when a read open does (jam_expected), as every open judges
// a header by the same rule.
bool jam_updatable(const JamSnapshot& s, uint32_t base_msg_num, uint32_t n);
// The data of the last subfield with lo_id `id` and hi_id 0 of the subfield
// bytes `subfields`; `*found` tells whether there was one.
std::string jam_subfield_of(const std::string& subfields, uint16_t id, bool* found);

#endif
