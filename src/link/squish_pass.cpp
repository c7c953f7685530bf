#include "link/squish_pass.h"

#include <cstring>

#include "link/control_info.h"
#include "msgbase/squish_links.h"
#include "run/error_line.h"
#include "run/run_state.h"

namespace {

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
  e.flags &= ~(1u << (kNewSlotShift + k));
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

// Merges the working reply slots of entry e into the re-read header: a value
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

// Sets the header's reply slots to the nonzero working slots of entry e, in
// their order, and the rest to 0: a slot that a reply lost in this run
// leaves no gap. The tenth field under kAttrUidValid holds the own unique
// id and is left as it is.
void set_replies(const LinkEntry& e, MessageHeader& header) {
  const int linked = (header_attr(header) & kAttrUidValid) ? kNewReplySlots : kReplySlots;
  int to = 0;
  for (int k = 0; k < linked; ++k) {
    if (e.replies[k] != 0) set_header_reply(header, to++, e.replies[k]);
  }
  while (to < linked) set_header_reply(header, to++, 0);
}

}  // namespace

void SquishPass::set_keeper(Entry& e, bool keeps) {
  if (keeps) {
    e.flags |= kEntryKeeper;
  } else {
    e.flags &= ~kEntryKeeper;
  }
}

void SquishPass::clear(Entry& e) {
  e.replyto = 0;
  std::memset(e.replies, 0, sizeof e.replies);
}

void SquishPass::link(Entry* table, uint32_t parent, uint32_t reply, uint32_t) {
  if (relink_links) {
    relink_to_parent(table[parent], table[reply]);
  } else {
    link_to_parent(table[parent], table[reply]);
  }
}

void SquishPass::start_match(Entry* table, uint32_t count) {
  if (!relink_links) return;
  for (uint64_t e = 1; e <= count; ++e) {
    if (entry_present(table[e])) take_read_replyto(table[e], table[table[e].parent]);
  }
}

void SquishPass::finish_match(Entry* table, uint32_t count, uint32_t) {
  if (!relink_links) return;
  for (uint64_t e = 1; e <= count; ++e) {
    if (entry_present(table[e])) drop_unplaced_links(table[e]);
  }
}

void SquishPass::settle_new_reply_to(Entry* table, Entry& e) {
  if (keeps_reply_to(table, e)) return;
  e.replyto = 0;
  e.flags &= ~kEntryNewReplyto;
}

// Unique ids ascend through the index, and so through the table; entries
// without one (not present, or "No umsgid") are passed over.
uint32_t SquishPass::target(const Entry* table, uint32_t count, uint32_t e, uint32_t) {
  const uint32_t uid = table[e].replyto;
  if (uid == 0) return 0;
  uint32_t lo = 1, hi = count;
  while (lo <= hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    uint32_t m = mid;
    while (m <= hi && table[m].umsgid == 0) ++m;
    if (m > hi) {
      hi = mid - 1;
    } else if (table[m].umsgid == uid) {
      return entry_present(table[m]) ? m : 0;
    } else if (table[m].umsgid < uid) {
      lo = m + 1;
    } else {
      hi = mid - 1;
    }
  }
  return 0;
}

void SquishPass::drop_link(Entry* table, uint32_t e) {
  LinkEntry& reply = table[e];
  LinkEntry& parent = table[reply.parent];
  if (relink_links) {
    if (reply.replyto == 0) return;
    reply.flags &= ~kEntryNewReplyto;
    replace_replyto(reply, 0);
    for (int k = 0; k < kReplySlots && reply.umsgid != 0; ++k) {
      if (parent.replies[k] != reply.umsgid) continue;
      parent.replies[k] = 0;
      note_new_slot(parent, k);
    }
    return;
  }
  if (!(reply.flags & kEntryNewReplyto)) return;
  for (int k = 0; k < kReplySlots; ++k) {
    if (new_slot(parent, k) && parent.replies[k] == reply.umsgid) drop_new_slot(parent, k);
  }
  reply.replyto = 0;
  reply.flags &= ~kEntryNewReplyto;
}

// So no header is written with a link to or from a message that keeps none back. A relink writes the
// parent's slot as 0 then: what it read there was to go anyway.
void SquishPass::take_out(Entry* table, Entry& e) {
  withdraw_new_slots(e);
  const bool new_replyto = (e.flags & kEntryNewReplyto) != 0;
  e.flags &= ~(kEntryNewReplyto | kEntryStaleReplyto);
  if (!new_replyto) return;
  LinkEntry& parent = table[e.parent];
  for (int k = 0; k < kReplySlots; ++k) {
    if (!new_slot(parent, k) || parent.replies[k] != e.umsgid) continue;
    if (relink_links) {
      parent.replies[k] = 0;
    } else {
      drop_new_slot(parent, k);
    }
  }
  e.replyto = 0;
}

void SquishPass::not_written(Entry& e, bool given_up) {
  if (given_up) {
    e.flags |= kEntryFailed;
  } else {
    withdraw_new_slots(e);
  }
}

bool SquishPass::apply(Entry& e, MessageHeader& header) {
  set_header_replyto(header, e.replyto);
  if (clear_links || relink_links) {
    set_replies(e, header);
  } else {
    merge_replies(e, header);
  }
  return true;
}

// So that no entry is left linked to one that does not link it back.
void SquishPass::after_give_up(Entry* table, uint32_t count) {
  for (uint64_t m64 = 1; m64 <= count; ++m64) {
    LinkEntry& e = table[m64];
    if (e.flags & kEntryFailed) withdraw_new_slots(e);
    settle(table, e);
  }
}
