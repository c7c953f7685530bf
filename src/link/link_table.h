// The link table: one LinkEntry per message number of the open area, plus
// entry 0, which belongs to no message. The scan fills it, matching changes
// its working links, and write-back compares them with the as-read copy.
#ifndef KESTRAN_LINK_LINK_TABLE_H
#define KESTRAN_LINK_LINK_TABLE_H

#include <cstdint>

#include "msgbase/msgbase.h"

struct LinkEntry {
  int32_t present;                     // 1 if the scan could open the message
  char msgid[128];                     // value of the last "MSGID:" field, NUL-terminated
  char reply[128];                     // value of the last "REPLY:" field, NUL-terminated
  uint32_t umsgid;                     // the message's unique id; 0 = none
  uint32_t replyto;                    // working reply-to link
  uint32_t replies[kReplySlots];       // working reply links; 0 = free slot
  uint32_t reply_msgn[kReplySlots];    // message number of the reply placed in each slot this run
  uint32_t orig_replyto;               // reply-to link as read
  uint32_t orig_replies[kReplySlots];  // reply links as read
};

// Reply slots that take new links: 0..8. The tenth field (bytes 214..217)
// belongs to current writers, which keep a message's own unique id there
// and overwrite it whenever they rewrite a header, so a link placed there
// would be lost.
constexpr int kNewReplySlots = kReplySlots - 1;

// Takes the links of a header as read into both copies of `e`. With
// kAttrUidValid the tenth field is the message's own unique id and no link:
// it is taken as 0 in both copies, so it is never compared, cleared or
// matched, and never filled either (no new link goes there).
inline void take_header_links(LinkEntry& e, const MessageHeader& header) {
  e.replyto = e.orig_replyto = header_replyto(header);
  for (int k = 0; k < kReplySlots; ++k) e.replies[k] = e.orig_replies[k] = header_reply(header, k);
  if (header_attr(header) & kAttrUidValid) e.replies[kReplySlots - 1] = e.orig_replies[kReplySlots - 1] = 0;
}

// True when `uid` is nonzero and one of the working reply slots of `e` holds it.
inline bool holds_reply(const LinkEntry& e, uint32_t uid) {
  if (uid == 0) return false;
  for (uint32_t slot : e.replies) {
    if (slot == uid) return true;
  }
  return false;
}

// Links candidate reply number `j` to `parent`: a reply that a slot already
// names only gets its reply-to; otherwise the first free slot takes the
// reply's unique id (recording j in reply_msgn) and the reply gets its
// reply-to. Only slots 0..8 are free for it (kNewReplySlots); a parent
// without a free one leaves the reply unlinked.
inline void link_to_parent(LinkEntry& parent, LinkEntry& reply, uint32_t j) {
  if (holds_reply(parent, reply.umsgid)) {
    reply.replyto = parent.umsgid;
    return;
  }
  int k = 0;
  while (k < kNewReplySlots && parent.replies[k] != 0) ++k;
  if (k == kNewReplySlots) return;
  parent.replies[k] = reply.umsgid;
  parent.reply_msgn[k] = j;
  reply.replyto = parent.umsgid;
}

// Allocates a zero-filled table of count + 1 entries in one block. Returns it (release with link_table_free),
// or null when that many entries cannot be sized or had.
LinkEntry* link_table_new(uint32_t count);
// Releases a table made by link_table_new (null is allowed).
void link_table_free(LinkEntry* table);

#endif
