// The rules of reply matching as plain nested scans over a table that holds
// its keys in full, one loop per rule and no shortcut: the reference that
// the matcher of the program (which finds parents through the key index
// during the scan, and keeps no key) is compared with.
#ifndef KESTRAN_TESTS_LINK_MATCH_REFERENCE_H
#define KESTRAN_TESTS_LINK_MATCH_REFERENCE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "link/key_index.h"
#include "link/link_table.h"
#include "link/reply_match.h"
#include "link_fixtures.h"
#include "support/capture.h"

// One entry as the reference sees it.
struct RefEntry {
  bool present = false;
  std::string msgid;  // emptied on the lower holders of a duplicated value
  std::string reply;
  uint32_t umsgid = 0;
  uint32_t replyto = 0;
  uint32_t replies[kReplySlots] = {};
  uint32_t reply_msgn[kReplySlots] = {};  // the reply placed in each slot in this run
};

// The reference entries of a table and its keys (cut to kKeyMax bytes, as the scan cuts them).
inline std::vector<RefEntry> reference_of(const std::vector<LinkEntry>& t, const TableKeys& keys) {
  std::vector<RefEntry> r(t.size());
  for (std::size_t m = 1; m < t.size(); ++m) {
    r[m].present = entry_present(t[m]);
    r[m].msgid = keys.msgid[m].substr(0, kKeyMax);
    r[m].reply = keys.reply[m].substr(0, kKeyMax);
    r[m].umsgid = t[m].umsgid;
    r[m].replyto = t[m].replyto;
    for (int k = 0; k < kReplySlots; ++k) r[m].replies[k] = t[m].replies[k];
  }
  return r;
}

// Matches by the rules: the duplicate pass from the top (presence not looked
// at), then for each parent from the bottom its candidates from the top: a
// present, unlinked reply whose REPLY equals the parent's MSGID exactly takes
// the first free slot of 0..8, or, when a slot already holds its nonzero
// unique id, only its replyto, even from a full parent. Prints the progress
// line and the warnings as matching does.
inline void reference_match(std::vector<RefEntry>& t, const char* path) {
  const uint32_t n = uint32_t(t.size() - 1);
  std::printf("%-30s Link\r", path);
  std::fflush(stdout);
  for (uint32_t i = n; i >= 1; --i) {
    if (t[i].msgid.empty()) continue;
    int d = 0;
    for (uint32_t j = i - 1; j >= 1; --j) {
      if (t[j].msgid == t[i].msgid) {
        ++d;
        t[j].msgid.clear();
      }
    }
    if (d > 0) std::fprintf(stderr, "\nWARNING: (%s) %d MSGID dupes:%s\n", path, d, t[i].msgid.c_str());
  }
  for (uint32_t i = 1; i <= n; ++i) {
    if (!t[i].present || t[i].msgid.empty()) continue;
    for (uint32_t j = n; j >= i + 1; --j) {
      if (!t[j].present || t[j].reply != t[i].msgid || t[j].replyto != 0) continue;
      bool named = false;
      for (int k = 0; k < kReplySlots; ++k) named = named || (t[j].umsgid != 0 && t[i].replies[k] == t[j].umsgid);
      if (named) {
        t[j].replyto = t[i].umsgid;
        continue;
      }
      int k = 0;
      while (k < kNewReplySlots && t[i].replies[k] != 0) ++k;
      if (k == kNewReplySlots) continue;
      t[i].replies[k] = t[j].umsgid;
      t[i].reply_msgn[k] = j;
      t[j].replyto = t[i].umsgid;
    }
  }
}

// Runs the program's matcher on `t` with `keys` entered as the scan enters
// them. Returns what it printed.
inline Captured run_matcher(std::vector<LinkEntry>& t, const TableKeys& keys, const char* path) {
  KeyIndex index;
  enter_keys(t, keys, &index);
  capture_begin();
  match_replies(t.data(), path, uint32_t(t.size() - 1), index);
  Captured c = capture_end();
  key_index_free(&index);
  return c;
}

// The message number of the reply whose unique id matching put into each
// slot of entry p in this run (0 for the other slots), as `reply_msgn` of
// the reference: the reply whose unique id the slot holds and whose parent
// candidate p is.
inline std::vector<uint32_t> placed_replies(const std::vector<LinkEntry>& t, uint32_t p) {
  std::vector<uint32_t> v(kReplySlots, 0);
  for (int k = 0; k < kReplySlots; ++k) {
    if (!new_slot(t[p], k)) continue;
    for (std::size_t r = p + 1; r < t.size(); ++r) {
      if (t[r].umsgid == t[p].replies[k] && t[r].parent == p) v[std::size_t(k)] = uint32_t(r);
    }
  }
  return v;
}

// "" when the program's table agrees with the reference after both matched:
// the same working links, a new slot exactly where the reference placed a
// reply with a unique id, the MSGID kept exactly by the entries whose value
// the reference kept; else the first entry that differs.
inline std::string compare_with_reference(const std::vector<LinkEntry>& t, const std::vector<RefEntry>& ref) {
  for (std::size_t m = 1; m < t.size(); ++m) {
    bool same = t[m].replyto == ref[m].replyto && ((t[m].flags & kEntryKeeper) != 0) == !ref[m].msgid.empty();
    for (int k = 0; k < kReplySlots; ++k) {
      same = same && t[m].replies[k] == ref[m].replies[k] &&
             new_slot(t[m], k) == (ref[m].reply_msgn[k] != 0 && ref[m].replies[k] != 0);
    }
    if (!same) return "entry " + std::to_string(m);
  }
  return "";
}

#endif
