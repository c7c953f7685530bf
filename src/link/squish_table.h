// The link table entry of a Squish area (link_table.h): one LinkEntry per
// message number of the open area, plus entry 0, which belongs to no message. The scan fills it:
// whether the message could be read, its unique id, the links of its header
// (the working links) and, from the area's key index (key_index.h), its
// parent candidate and whether it keeps its MSGID value. Matching changes the
// working links and notes in the flags which of them it set; write-back
// rewrites the headers whose links changed. The keys themselves are not
// kept, nor a second copy of the links: an entry is 56 bytes.
#ifndef KESTRAN_LINK_SQUISH_TABLE_H
#define KESTRAN_LINK_SQUISH_TABLE_H

#include <cstdint>

#include "msgbase/msgbase.h"
#include "msgbase/squish_links.h"

// Flag bits of a LinkEntry.
constexpr uint16_t kEntryPresent = 1u << 0;     // the scan could open the message
constexpr uint16_t kEntryKeeper = 1u << 1;      // it holds a MSGID value and is that value's highest holder
constexpr uint16_t kEntryHadLinks = 1u << 2;    // its header held a link as the scan read it
constexpr uint16_t kEntryNewReplyto = 1u << 3;  // matching set its replyto in this run (it was 0)
constexpr uint16_t kEntryFailed = 1u << 4;      // write-back did not rewrite it (failed, given up, taken out)
constexpr uint16_t kEntryDropped = 1u << 5;     // write-back's merge found no room for one of its values
// Bits kNewSlotShift + k: slot k was filled by matching in this run (it was 0).
constexpr int kNewSlotShift = 6;

struct LinkEntry {
  uint32_t umsgid;                // the message's unique id; 0 = none
  uint32_t replyto;               // working reply-to link
  uint32_t replies[kReplySlots];  // working reply links; 0 = free slot
  uint32_t parent;                // the entry that held this message's REPLY value as MSGID when it was scanned
  uint16_t flags;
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
inline uint32_t new_slots(const LinkEntry& e) { return uint32_t(e.flags) >> kNewSlotShift; }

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
    if (reply.umsgid != 0) parent.flags |= uint16_t(1u << (kNewSlotShift + k));
  }
  reply.replyto = parent.umsgid;
  if (parent.umsgid != 0) reply.flags |= kEntryNewReplyto;
}

#endif
