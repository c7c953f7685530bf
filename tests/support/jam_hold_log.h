// What a run wrote under which hold of a JAM area's lock, from the log of
// call_log_shim.c: so that a test can count the holds that wrote and check
// that every write was made under the lock, mod_counter once per hold that
// wrote and after that hold's link writes.
#ifndef KESTRAN_TESTS_SUPPORT_JAM_HOLD_LOG_H
#define KESTRAN_TESTS_SUPPORT_JAM_HOLD_LOG_H

#include <string>

// The holds of one run.
struct JamHolds {
  int holds = 0;          // locks taken and released
  int writing_holds = 0;  // holds with at least one link write
  int link_writes = 0;    // 12-byte writes (bytes 24..35 of a header)
  int counter_writes = 0; // 4-byte writes at offset 8 (mod_counter)
  std::string fault;      // the first breach of the rules below, or ""
};

// Reads the log text `log` of a run of one area. The rules: every pwrite is
// made under a hold (between "lock FD" and "unlock FD" of the same
// descriptor) and writes its whole length; it is a link write or a
// mod_counter write; a hold with link writes ends with exactly one
// mod_counter write, after its last link write; a hold without writes has
// none; and every hold is released. Reads are passed over. Never fails:
// breaches go into `fault`.
JamHolds read_jam_hold_log(const std::string& log);

#endif
