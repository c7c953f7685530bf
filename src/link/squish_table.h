// The link table entry of a Squish area (link_table.h): one LinkEntry per
// message number of the open area, plus entry 0, which belongs to no message. The scan fills it:
// whether the message could be read, its unique id, the links of its header
// (the working links) and, from the area's key index (key_index.h), its
// parent candidate and whether it keeps its MSGID value. Matching changes the
// working links and notes in the flags which of them it set; write-back
// rewrites the headers whose links changed. The keys themselves are not
// kept, nor a second copy of the links: an entry is 56 bytes. A relink
// (relink_links) compares each new link with the one read as it sets it
// (a reply-to, with what the flags kept of it), so that it needs no copy
// either.
#ifndef KESTRAN_LINK_SQUISH_TABLE_H
#define KESTRAN_LINK_SQUISH_TABLE_H

#include <cstdint>

#include "msgbase/msgbase.h"
#include "msgbase/squish_links.h"

// Flag bits of a LinkEntry.
constexpr uint32_t kEntryPresent = 1u << 0;     // the scan could open the message
constexpr uint32_t kEntryKeeper = 1u << 1;      // it holds a MSGID value and is that value's highest holder
constexpr uint32_t kEntryHadLinks = 1u << 2;    // its header held a link as the scan read it
constexpr uint32_t kEntryNewReplyto = 1u << 3;  // matching set its replyto in this run (it was 0; relink: another)
constexpr uint32_t kEntryFailed = 1u << 4;      // write-back did not rewrite it (failed, given up, taken out)
constexpr uint32_t kEntryDropped = 1u << 5;     // write-back's merge found no room for one of its values
// Bits kNewSlotShift + k: slot k was filled by matching in this run (it was 0; relink: its value as read differs).
constexpr int kNewSlotShift = 6;
constexpr uint32_t kNewSlotMask = (1u << kReplySlots) - 1;
// Relink (relink_links) only: the links as read are replaced by what matching gives a cleared area.
constexpr uint32_t kEntryReadReplyto = 1u << 16;    // its header's reply-to as read is nonzero
constexpr uint32_t kEntryReadCandidate = 1u << 17;  // ... and names its parent candidate
constexpr uint32_t kEntryStaleReplyto = 1u << 18;   // the reply-to as read goes: 0 or another one takes its place
// Bits kPlacedShift..+3: how many of slots 0..8 matching has filled with new values so far.
constexpr int kPlacedShift = 19;
constexpr uint32_t kPlacedMask = 0xFu;

struct LinkEntry {
  uint32_t umsgid;                // the message's unique id; 0 = none
  uint32_t replyto;               // working reply-to link
  uint32_t replies[kReplySlots];  // working reply links; 0 = free slot
  uint32_t parent;                // the entry that held this message's REPLY value as MSGID when it was scanned
  uint32_t flags;
};

// Reply slots that take new links: 0..8. The tenth field (bytes 214..217)
// belongs to current writers, which keep a message's own unique id there
// and overwrite it whenever they rewrite a header, so a link placed there
// would be lost.
constexpr int kNewReplySlots = kReplySlots - 1;

inline bool entry_present(const LinkEntry& e) { return (e.flags & kEntryPresent) != 0; }
// Whether matching filled slot k of `e` in this run.
inline bool new_slot(const LinkEntry& e, int k) { return (e.flags >> (kNewSlotShift + k)) & 1u; }
// The slots that matching filled in this run, as a bit mask (bit k: slot k).
inline uint32_t new_slots(const LinkEntry& e) { return (e.flags >> kNewSlotShift) & kNewSlotMask; }
// Notes that matching filled slot k of `e` in this run.
inline void note_new_slot(LinkEntry& e, int k) { e.flags |= 1u << (kNewSlotShift + k); }

// Takes the links of a header as read into `e`. With kAttrUidValid the
// tenth field is the message's own unique id and no link: it is taken as 0,
// so it is never compared, cleared or matched, and never filled either (no
// new link goes there). Notes whether any link was there.
inline void take_header_links(LinkEntry& e, const MessageHeader& header) {
  e.replyto = header_replyto(header);
  uint32_t any = e.replyto;
  for (int k = 0; k < kReplySlots; ++k) any |= e.replies[k] = header_reply(header, k);
  if (header_attr(header) & kAttrUidValid) {
    e.replies[kReplySlots - 1] = 0;
    any = e.replyto;
    for (int k = 0; k < kReplySlots - 1; ++k) any |= e.replies[k];
  }
  if (any != 0) e.flags |= kEntryHadLinks;
}

// True when `uid` is nonzero and one of the working reply slots of `e` holds it.
inline bool holds_reply(const LinkEntry& e, uint32_t uid) {
  if (uid == 0) return false;
  for (uint32_t slot : e.replies) {
    if (slot == uid) return true;
  }
  return false;
}

// Links `reply` to `parent`: a reply that a slot already names only gets its
// reply-to; otherwise the first free slot takes the reply's unique id and
// the reply gets its reply-to. Only slots 0..8 are free for it
// (kNewReplySlots); a parent without a free one leaves the reply unlinked.
// What is set is noted in the flags: a reply-to of 0 (a parent without a
// unique id) and a slot that stays 0 (a reply without one) change nothing.
inline void link_to_parent(LinkEntry& parent, LinkEntry& reply) {
  if (!holds_reply(parent, reply.umsgid)) {
    int k = 0;
    while (k < kNewReplySlots && parent.replies[k] != 0) ++k;
    if (k == kNewReplySlots) return;
    parent.replies[k] = reply.umsgid;
    if (reply.umsgid != 0) note_new_slot(parent, k);
  }
  reply.replyto = parent.umsgid;
  if (parent.umsgid != 0) reply.flags |= kEntryNewReplyto;
}

// Relink: how many of slots 0..8 of `e` matching has filled so far.
inline int placed_slots(const LinkEntry& e) { return int((e.flags >> kPlacedShift) & kPlacedMask); }

// Relink, before matching: empties the working reply-to of `e` as -C would, noting in the flags what it held:
// whether it was nonzero, and whether it named `candidate`, e's parent candidate (entry 0 when e has none),
// the only parent that matching may give it.
inline void take_read_replyto(LinkEntry& e, const LinkEntry& candidate) {
  if (e.replyto != 0) e.flags |= kEntryReadReplyto;
  if (e.replyto != 0 && e.replyto == candidate.umsgid) e.flags |= kEntryReadCandidate;
  e.replyto = 0;
}

// Relink: sets the working reply-to of `e` to `v` (0, or its candidate's unique id) and notes how it differs
// from the one read: a new nonzero value (kEntryNewReplyto), and a nonzero one read that goes
// (kEntryStaleReplyto). Setting it twice notes the same.
inline void replace_replyto(LinkEntry& e, uint32_t v) {
  e.replyto = v;
  const bool same = v == 0 ? !(e.flags & kEntryReadReplyto) : (e.flags & kEntryReadCandidate) != 0;
  if (same) return;
  if (v != 0) e.flags |= kEntryNewReplyto;
  if (e.flags & kEntryReadReplyto) e.flags |= kEntryStaleReplyto;
}

// Relink: links `reply` to `parent`, its candidate, as link_to_parent does in an area whose links were all
// cleared. The parent's working slots still hold those read: its only slots are the placed_slots that
// matching filled before, so a reply that one of them names only gets its reply-to, and otherwise takes the
// next of slots 0..8; each new value replaces the one read there, noted as a new slot when they differ.
// Returns whether the reply was linked (false: the parent's nine slots are taken).
inline bool relink_to_parent(LinkEntry& parent, LinkEntry& reply) {
  const int placed = placed_slots(parent);
  bool named = false;
  for (int k = 0; k < placed && reply.umsgid != 0; ++k) named = named || parent.replies[k] == reply.umsgid;
  if (!named) {
    if (placed == kNewReplySlots) return false;
    if (reply.umsgid != 0) {
      if (parent.replies[placed] != reply.umsgid) note_new_slot(parent, placed);
      parent.replies[placed] = reply.umsgid;
      parent.flags = (parent.flags & ~(kPlacedMask << kPlacedShift)) | uint32_t(placed + 1) << kPlacedShift;
    }
  }
  replace_replyto(reply, parent.umsgid);
  return true;
}

// Relink, once every reply was offered to its parent: the links that matching did not set go, noted as
// replace_replyto and relink_to_parent note changes: the reply-to of an entry that was not linked, and the
// slots after those filled (the tenth field too when it holds a link, as -C clears it).
inline void drop_unplaced_links(LinkEntry& e) {
  if (e.replyto == 0) replace_replyto(e, 0);
  for (int k = placed_slots(e); k < kReplySlots; ++k) {
    if (e.replies[k] != 0) note_new_slot(e, k);
    e.replies[k] = 0;
  }
}

#endif
