#include "link/link_write.h"

#include <cstdio>

#include "link/update_holds.h"
#include "run/error_line.h"
#include "run/run_state.h"

namespace {

// True when the working links of `e` differ from the links the scan read.
bool links_changed(const LinkEntry& e) {
  if (e.replyto != e.orig_replyto) return true;
  for (int k = 0; k < kReplySlots; ++k) {
    if (e.replies[k] != e.orig_replies[k]) return true;
  }
  return false;
}

// Index of the first of header reply slots 0..slots-1 holding `v`, or -1.
int header_slot_of(const MessageHeader& header, uint32_t v, int slots) {
  for (int k = 0; k < slots; ++k) {
    if (header_reply(header, k) == v) return k;
  }
  return -1;
}

// Sets the replyto of entry r to 0. reply_msgn names a higher entry, or 0
// (entry 0, which is no message), so r is taken as it comes when in range.
void withdraw_reply(LinkEntry* table, uint32_t count, uint32_t r) {
  if (r <= count) table[r].replyto = 0;
}

// Merges the working reply slots of entry m into the re-read header: a value
// the header holds stays where it is, a new one goes into the header's first
// free slot among 0..8; the tenth field is never filled, and with
// kAttrUidValid it holds the own unique id and no link at all. A value that
// finds neither is dropped from the entry, and the reply it came from (named
// by reply_msgn) loses its new reply-to link, so that no reply points at a
// parent whose header had no room for it.
void merge_replies(LinkEntry* table, uint32_t count, uint32_t m, MessageHeader& header) {
  LinkEntry& e = table[m];
  const int linked = (header_attr(header) & kAttrUidValid) ? kNewReplySlots : kReplySlots;
  for (int k = 0; k < kReplySlots; ++k) {
    const uint32_t v = e.replies[k];
    if (header_slot_of(header, v, linked) >= 0) continue;
    const int free_slot = header_slot_of(header, 0, kNewReplySlots);
    if (free_slot >= 0) {
      set_header_reply(header, free_slot, v);
      continue;
    }
    e.replies[k] = 0;
    withdraw_reply(table, count, e.reply_msgn[k]);
  }
}

// Withdraws the reply-to links that matching gave the replies placed in
// entry e's slots in this run (named by reply_msgn), when e's own rewrite
// did not happen: those replies then keep reply-to 0 on disk, and a later
// run links the whole thread, instead of leaving replies that point at a
// parent which does not list them and that no later run looks at again.
// Returns how many of them had no other change, so that they are no longer
// rewritten at all.
int32_t withdraw_replies(LinkEntry* table, uint32_t count, const LinkEntry& e) {
  int32_t unchanged = 0;
  for (int k = 0; k < kReplySlots; ++k) {
    const uint32_t r = e.reply_msgn[k];
    if (r == 0 || r > count) continue;
    const bool was_changed = table[r].present && links_changed(table[r]);
    withdraw_reply(table, count, r);
    if (was_changed && !links_changed(table[r])) ++unchanged;
  }
  return unchanged;
}

// The entry before m whose unique id is `uid`, or 0: a binary search, as
// unique ids ascend through a sound index, then a plain one.
uint32_t entry_with_uid(const LinkEntry* table, uint32_t m, uint32_t uid) {
  uint32_t lo = 1, hi = m - 1;
  while (lo <= hi && hi != 0) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (table[mid].umsgid == uid) return mid;
    if (table[mid].umsgid < uid) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  for (uint32_t p = m - 1; p >= 1; --p) {
    if (table[p].umsgid == uid) return p;
  }
  return 0;
}

// Takes entry m, whose frame cannot be updated, out of this run's links: the
// replies that matching placed in its slots lose their reply-to, the slot
// that its parent gave it in this run is emptied again, and m keeps the links
// it has. So no header is written with a link to or from a message that
// keeps none back.
void take_out_of_run(LinkEntry* table, uint32_t count, uint32_t m) {
  LinkEntry& e = table[m];
  withdraw_replies(table, count, e);
  if (e.replyto != e.orig_replyto) {
    if (const uint32_t p = entry_with_uid(table, m, e.replyto)) {
      for (int k = 0; k < kReplySlots; ++k) {
        if (table[p].reply_msgn[k] != m) continue;
        table[p].replies[k] = table[p].orig_replies[k];
        table[p].reply_msgn[k] = 0;
      }
    }
  }
  e.replyto = e.orig_replyto;
  for (int k = 0; k < kReplySlots; ++k) {
    e.replies[k] = e.orig_replies[k];
    e.reply_msgn[k] = 0;
  }
}

// Before the first update: every changed message whose frame the area's own
// structure rules out for updates (its lengths lie, another frame claims it)
// is reported as a failed open and taken out of the run (take_out_of_run),
// before any parent of it is written.
void take_out_unupdatable(LinkEntry* table, uint32_t count, const char* path, AreaHandle* area) {
  for (uint64_t m64 = 1; m64 <= count; ++m64) {
    const uint32_t m = uint32_t(m64);
    if (!table[m].present || !links_changed(table[m]) || message_updatable(area, m) != 0) continue;
    std::fprintf(stderr, "\nWARNING: (%s) Open MSG failure. (%d)\n", path, int(m));
    take_out_of_run(table, count, m);
  }
}

// Number of the kBatchHeaders-th present, changed entry from m on, or of the
// last such entry when there are fewer: the batch that starts at m covers up to it.
uint32_t batch_last(const LinkEntry* table, uint32_t count, uint32_t m) {
  uint32_t last = m;
  int found = 0;
  for (uint64_t i = m; i <= count && found < kBatchHeaders; ++i) {
    if (table[i].present && links_changed(table[i])) {
      last = uint32_t(i);
      ++found;
    }
  }
  return last;
}

}  // namespace

// The updates go in batches (update_holds.h): one hold of the area's lock
// serves up to kBatchHeaders consecutive updates, or about kBatchMicros, and
// is released before any failure is printed.
void write_links(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area) {
  std::printf("%-30s Write\r", path);
  std::fflush(stdout);

  int32_t updated = 0;
  UpdateHolds holds;
  holds.area = area;
  holds.path = path;
  take_out_unupdatable(table, count, path, area);
  MessageHeader header;
  for (uint64_t m64 = 1; m64 <= count; ++m64) {
    const uint32_t m = uint32_t(m64);
    LinkEntry& e = table[m];
    if (!e.present || !links_changed(e)) continue;
    if (holds.giving_up) {
      // Counted: this header, and the replies that its withdrawal leaves
      // with nothing to rewrite; a later run rewrites them all.
      holds.given_up += 1 + withdraw_replies(table, count, e);
      continue;
    }
    const uint32_t last = hold_covers(holds, m) ? holds.last : batch_last(table, count, m);
    MessageHandle* msg = nullptr;
    int32_t why = kUpdateRefused;
    switch (open_update(holds, m, last, &msg, &why)) {
      case UpdateOpen::kOpened: break;
      case UpdateOpen::kFailed: {
        report_open_failure(holds, m, why);
        const int32_t unchanged = withdraw_replies(table, count, e);
        if (holds.giving_up) holds.given_up += unchanged;
        continue;
      }
      case UpdateOpen::kEnd: return;
    }
    if (message_read(msg, &header, 0, 0, nullptr, 0, nullptr) != 0) {
      const bool closed = close_update(holds, msg, true);
      print_error("\nERROR: (%s) Read MSG failure.\n", path);
      if (!closed) {
        close_failed(holds);
        return;
      }
      withdraw_replies(table, count, e);
      continue;
    }

    set_header_replyto(header, e.replyto);
    if (clear_links) {
      for (int k = 0; k < kReplySlots; ++k) set_header_reply(header, k, e.replies[k]);
    } else {
      merge_replies(table, count, m, header);
    }

    const bool written = message_write(msg, 0, &header, nullptr, 0, 0, 0, nullptr) == 0;
    const bool closed = close_update(holds, msg, !written);
    if (!written) {
      print_error("\nERROR: (%s) Write MSG failure. (%d)\n", path, int(m));
      withdraw_replies(table, count, e);
    } else {
      ++updated;
    }
    if (!closed) {
      close_failed(holds);
      return;
    }
  }
  if (!end_holds(holds)) return;

  report_given_up(holds);
  std::printf("%-30s Updated %3d/%d\n", path, int(updated), int(count));
  // Added in unsigned arithmetic: the totals wrap rather than overflow.
  total_messages = int32_t(uint32_t(total_messages) + count);
  total_updated = int32_t(uint32_t(total_updated) + uint32_t(updated));
}
