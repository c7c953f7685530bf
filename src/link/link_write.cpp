#include "link/link_write.h"

#include <cstdio>

#include "link/update_holds.h"
#include "run/error_line.h"
#include "run/progress_line.h"
#include "run/run_state.h"

namespace {

// True when the header of `e` is to be rewritten: in clear mode when it held
// a link as read, in link mode when matching set a link that is still there.
bool links_changed(const LinkEntry& e) {
  if (!entry_present(e)) return false;
  if (clear_links) return (e.flags & kEntryHadLinks) != 0;
  return (e.flags & kEntryNewReplyto) != 0 || new_slots(e) != 0;
}

// Index of the first of header reply slots 0..slots-1 holding `v`, or -1.
int header_slot_of(const MessageHeader& header, uint32_t v, int slots) {
  for (int k = 0; k < slots; ++k) {
    if (header_reply(header, k) == v) return k;
  }
  return -1;
}

// Empties slot k of `e`, which matching filled in this run.
void drop_new_slot(LinkEntry& e, int k) {
  e.replies[k] = 0;
  e.flags &= uint16_t(~(1u << (kNewSlotShift + k)));
}

// Withdraws what matching gave entry e in its slots in this run, when e's
// own rewrite does not happen: the slots are free again, and so the replies
// placed there lose their reply-to when their turn comes (keeps_reply_to),
// instead of pointing at a parent which does not list them and that no
// later run looks at again.
void withdraw_new_slots(LinkEntry& e) {
  for (int k = 0; k < kReplySlots; ++k) {
    if (new_slot(e, k)) drop_new_slot(e, k);
  }
  e.flags |= kEntryFailed;
}

// Whether reply e keeps the reply-to that matching gave it: its parent still
// lists it (in a slot that its rewrite took, or that the header had). A
// reply without a unique id takes no slot; it keeps its reply-to unless its
// parent was not rewritten or had no room left in its header.
bool keeps_reply_to(const LinkEntry* table, const LinkEntry& e) {
  const LinkEntry& parent = table[e.parent];
  if (e.umsgid == 0) return (parent.flags & (kEntryFailed | kEntryDropped)) == 0;
  return holds_reply(parent, e.umsgid);
}

// Takes back the reply-to of entry e when its parent does not keep it listed
// (keeps_reply_to): replies follow their parents, so every parent's fate is
// known when a reply's turn comes.
void settle_reply_to(const LinkEntry* table, LinkEntry& e) {
  if (!(e.flags & kEntryNewReplyto) || keeps_reply_to(table, e)) return;
  e.replyto = 0;
  e.flags &= uint16_t(~kEntryNewReplyto);
}

// Merges the working reply slots of entry m into the re-read header: a value
// the header holds stays where it is, a new one goes into the header's first
// free slot among 0..8; the tenth field is never filled, and with
// kAttrUidValid it holds the own unique id and no link at all. A value that
// finds neither is dropped from the entry, and the reply it came from loses
// its new reply-to link at its turn, so that no reply points at a parent
// whose header had no room for it.
void merge_replies(LinkEntry& e, MessageHeader& header) {
  const int linked = (header_attr(header) & kAttrUidValid) ? kNewReplySlots : kReplySlots;
  for (int k = 0; k < kReplySlots; ++k) {
    const uint32_t v = e.replies[k];
    if (header_slot_of(header, v, linked) >= 0) continue;
    const int free_slot = header_slot_of(header, 0, kNewReplySlots);
    if (free_slot >= 0) {
      set_header_reply(header, free_slot, v);
      continue;
    }
    drop_new_slot(e, k);
    e.flags |= kEntryDropped;
  }
}

// Takes entry m, whose frame cannot be updated, out of this run's links: the
// slots that matching filled in it are free again (its replies follow), the
// slot that its parent gave it in this run is emptied again, and m keeps the
// links it has. So no header is written with a link to or from a message
// that keeps none back.
void take_out_of_run(LinkEntry* table, LinkEntry& e) {
  withdraw_new_slots(e);
  if (!(e.flags & kEntryNewReplyto)) return;
  LinkEntry& parent = table[e.parent];
  for (int k = 0; k < kReplySlots; ++k) {
    if (new_slot(parent, k) && parent.replies[k] == e.umsgid) drop_new_slot(parent, k);
  }
  e.replyto = 0;
  e.flags &= uint16_t(~kEntryNewReplyto);
}

// Before the first update: every changed message whose frame the area's own
// structure rules out for updates (its lengths lie, another frame claims it)
// is reported as a failed open and taken out of the run (take_out_of_run),
// before any parent of it is written.
void take_out_unupdatable(LinkEntry* table, uint32_t count, const char* path, AreaHandle* area) {
  for (uint64_t m64 = 1; m64 <= count; ++m64) {
    const uint32_t m = uint32_t(m64);
    settle_reply_to(table, table[m]);
    if (!links_changed(table[m]) || message_updatable(area, m) != 0) continue;
    std::fprintf(stderr, "\nWARNING: (%s) Open MSG failure. (%d)\n", path, int(m));
    take_out_of_run(table, table[m]);
  }
}

// After the area's remaining updates were given up: what matching gave the
// entries that were not rewritten is withdrawn, so that no entry is left
// linked to one that does not link it back.
void withdraw_given_up(LinkEntry* table, uint32_t count) {
  for (uint64_t m64 = 1; m64 <= count; ++m64) {
    LinkEntry& e = table[m64];
    if (e.flags & kEntryFailed) withdraw_new_slots(e);
    settle_reply_to(table, e);
  }
}

// Number of the kBatchHeaders-th changed entry from m on, or of the last
// such entry when there are fewer: the batch that starts at m covers up to
// it (an entry that loses its changes before its turn is passed over then).
uint32_t batch_last(const LinkEntry* table, uint32_t count, uint32_t m) {
  uint32_t last = m;
  int found = 0;
  for (uint64_t i = m; i <= count && found < kBatchHeaders; ++i) {
    if (links_changed(table[i])) {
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
  print_phase(path, "Write");

  int32_t updated = 0;
  UpdateHolds holds;
  holds.area = area;
  holds.path = path;
  take_out_unupdatable(table, count, path, area);
  MessageHeader header;
  for (uint64_t m64 = 1; m64 <= count; ++m64) {
    const uint32_t m = uint32_t(m64);
    LinkEntry& e = table[m];
    settle_reply_to(table, e);
    if (!links_changed(e)) continue;
    if (!heed_stop(holds)) return;
    if (holds.giving_up) {
      // Counted: every header that the run would have rewritten. The slots
      // stay as matched until the end, so that the replies placed there
      // count too.
      e.flags |= kEntryFailed;
      ++holds.given_up;
      continue;
    }
    const uint32_t last = hold_covers(holds, m) ? holds.last : batch_last(table, count, m);
    MessageHandle* msg = nullptr;
    int32_t why = kUpdateRefused;
    switch (open_update(holds, m, last, &msg, &why)) {
      case UpdateOpen::kOpened: break;
      case UpdateOpen::kFailed:
        report_open_failure(holds, m, why);
        if (holds.giving_up) {
          e.flags |= kEntryFailed;
        } else {
          withdraw_new_slots(e);
        }
        continue;
      case UpdateOpen::kEnd: return;
    }
    if (message_read(msg, &header, 0, 0, nullptr, 0, nullptr) != 0) {
      const bool closed = close_update(holds, msg, true);
      print_error("\nERROR: (%s) Read MSG failure.\n", path);
      if (!closed) {
        close_failed(holds);
        return;
      }
      withdraw_new_slots(e);
      continue;
    }

    set_header_replyto(header, e.replyto);
    if (clear_links) {
      for (int k = 0; k < kReplySlots; ++k) set_header_reply(header, k, e.replies[k]);
    } else {
      merge_replies(e, header);
    }

    const bool written = message_write(msg, 0, &header, nullptr, 0, 0, 0, nullptr) == 0;
    const bool closed = close_update(holds, msg, !written);
    if (!written) {
      print_error("\nERROR: (%s) Write MSG failure. (%d)\n", path, int(m));
      withdraw_new_slots(e);
    } else {
      ++updated;
    }
    if (!closed) {
      close_failed(holds);
      return;
    }
  }
  if (!end_holds(holds)) return;
  if (holds.giving_up) withdraw_given_up(table, count);

  report_given_up(holds);
  print_updated(path, updated, int32_t(count));
  // Added in unsigned arithmetic: the totals wrap rather than overflow.
  total_messages = int32_t(uint32_t(total_messages) + count);
  total_updated = int32_t(uint32_t(total_updated) + uint32_t(updated));
}
