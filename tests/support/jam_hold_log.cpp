#include "support/jam_hold_log.h"

#include <sstream>

namespace {

// The lengths and the offset of the writes a linker makes to a .jhr.
constexpr long long kLinkBytes = 12;
constexpr long long kCounterBytes = 4;
constexpr long long kCounterAt = 8;

}  // namespace

JamHolds read_jam_hold_log(const std::string& log) {
  JamHolds h;
  std::istringstream in(log);
  std::string what;
  int held_fd = -1;      // descriptor whose lock is held, -1 when none
  int links = 0;         // link writes in the hold held now
  bool counted = false;  // the hold held now wrote mod_counter
  for (int line = 1; in >> what; ++line) {
    const std::string at = "line " + std::to_string(line) + ": ";
    int fd = -1;
    in >> fd;
    if (what == "lock") {
      if (held_fd >= 0 && h.fault.empty()) h.fault = at + "a lock taken while one is held";
      held_fd = fd;
      links = 0;
      counted = false;
    } else if (what == "unlock") {
      if (held_fd < 0) continue;  // releasing a lock not held, as a failed open may
      if (fd != held_fd && h.fault.empty()) h.fault = at + "another descriptor unlocked";
      if (links > 0 && !counted && h.fault.empty()) h.fault = at + "a hold that wrote released without mod_counter";
      ++h.holds;
      h.writing_holds += links > 0;
      held_fd = -1;
    } else if (what == "pwrite") {
      long long offset = -1, length = -1, result = -1;
      in >> offset >> length >> result;
      if (!h.fault.empty()) continue;
      if (fd != held_fd) {
        h.fault = at + "a write outside the lock";
      } else if (result != length) {
        h.fault = at + "a write that did not write its whole length";
      } else if (length == kLinkBytes) {
        if (counted) h.fault = at + "a link write after mod_counter";
        ++links;
        ++h.link_writes;
      } else if (length == kCounterBytes && offset == kCounterAt) {
        if (links == 0 || counted) h.fault = at + "mod_counter written without links or twice";
        counted = true;
        ++h.counter_writes;
      } else {
        h.fault = at + "a write of " + std::to_string(length) + " bytes at " + std::to_string(offset);
      }
    } else if (what == "pread") {
      long long offset = -1, length = -1, result = -1;
      in >> offset >> length >> result;  // reads take no part in the rules
    } else if (h.fault.empty()) {
      h.fault = at + "unknown entry " + what;
    }
  }
  if (held_fd >= 0 && h.fault.empty()) h.fault = "the last hold was not released";
  return h;
}
