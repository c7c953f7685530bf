// The rules of reply matching as plain nested scans over a table that holds
// its keys in full, one loop per rule and no shortcut: the reference that
// the matcher of the program (which finds parents through the key index
// during the scan, and keeps no key) is compared with.
#ifndef KESTRAN_TESTS_LINK_MATCH_REFERENCE_H
#define KESTRAN_TESTS_LINK_MATCH_REFERENCE_H

#include <algorithm>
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

inline void reference_break_cycles(std::vector<RefEntry>& t, const std::vector<RefEntry>& before, const char* path);

// Matches by the rules: the duplicate pass from the top (presence not looked
// at), then for each parent from the bottom its candidates from the top: a
// present, unlinked reply whose REPLY equals the parent's MSGID exactly takes
// the first free slot of 0..8, or, when a slot already holds its nonzero
// unique id, only its replyto, even from a full parent; then the reply cycles
// (reference_break_cycles). Prints the progress line and the warnings as
// matching does.
inline void reference_match(std::vector<RefEntry>& t, const char* path) {
  const std::vector<RefEntry> before = t;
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
  reference_break_cycles(t, before, path);
}

// The entry of a present message whose unique id entry e's reply-to holds (searched from the first entry), or 0.
inline uint32_t reference_target(const std::vector<RefEntry>& t, uint32_t e) {
  if (t[e].replyto == 0) return 0;
  for (uint32_t m = 1; m < t.size(); ++m) {
    if (t[m].umsgid == t[e].replyto) return t[m].present ? m : 0;
  }
  return 0;
}

// Reply cycles by the rule, with no shortcut: for each entry s from the
// bottom, the walk along the reply-to links from s; when it comes back to s
// and passes no entry below s, s is the lowest member of a cycle. The member
// with the lowest number whose reply-to this run set (it was 0 in `before`)
// loses it, and the slot its parent gave it in this run; the cycle is
// reported as matching reports it.
inline void reference_break_cycles(std::vector<RefEntry>& t, const std::vector<RefEntry>& before, const char* path) {
  const uint32_t n = uint32_t(t.size() - 1);
  for (uint32_t s = 1; s <= n; ++s) {
    std::vector<uint32_t> members = {s};
    bool cycle = false;
    for (uint32_t v = reference_target(t, s), steps = 0; v != 0 && v >= s && steps <= n; ++steps) {
      if (v == s) {
        cycle = true;
        break;
      }
      members.push_back(v);
      v = reference_target(t, v);
    }
    if (!cycle) continue;
    uint32_t dropped = 0;
    for (uint32_t m : members) {
      if (before[m].replyto == 0 && t[m].replyto != 0 && (dropped == 0 || m < dropped)) dropped = m;
    }
    if (dropped != 0) {
      const uint32_t parent = reference_target(t, dropped);
      for (int k = 0; k < kReplySlots; ++k) {
        if (t[parent].reply_msgn[k] == dropped) {
          t[parent].replies[k] = 0;
          t[parent].reply_msgn[k] = 0;
        }
      }
      t[dropped].replyto = 0;
      std::fprintf(stderr,
                   "\nWARNING: (%s) Reply cycle: message %u not linked to message %u, whose reply-to links lead back "
                   "to it.\n",
                   path, dropped, parent);
    } else if (members.size() == 1) {
      std::fprintf(stderr, "\nWARNING: (%s) Reply cycle: message %u names itself as its parent; left as it is.\n", path,
                   s);
    } else {
      std::string names = std::to_string(members[0]);
      const std::size_t named = std::min<std::size_t>(members.size(), 8);
      for (std::size_t i = 1; i < named; ++i) {
        names += (i + 1 == named && named == members.size() ? " and " : ", ") + std::to_string(members[i]);
      }
      if (members.size() > named) names += " and " + std::to_string(members.size() - named) + " more";
      std::fprintf(stderr, "\nWARNING: (%s) Reply cycle: messages %s name each other as parents; left as they are.\n",
                   path, names.c_str());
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
