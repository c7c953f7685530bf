// The link table: one LinkEntry per message number of the open area, plus
// entry 0, which belongs to no message. The scan fills it, matching changes
// its working links, and write-back compares them with the as-read copy.
#ifndef KESTRAN_LINK_LINK_TABLE_H
#define KESTRAN_LINK_LINK_TABLE_H

#include <cstdint>

struct LinkEntry {
  int32_t present;            // 1 if the scan could open the message
  char msgid[128];            // value of the last "MSGID:" field, NUL-terminated
  char reply[128];            // value of the last "REPLY:" field, NUL-terminated
  uint32_t umsgid;            // the message's unique id; 0 = none
  uint32_t replyto;           // working reply-to link
  uint32_t replies[10];       // working reply links; 0 = free slot
  uint32_t reply_msgn[10];    // message number of the reply placed in each slot this run
  uint32_t orig_replyto;      // reply-to link as read
  uint32_t orig_replies[10];  // reply links as read
};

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
// reply-to. A parent without a free slot leaves the reply unlinked.
inline void link_to_parent(LinkEntry& parent, LinkEntry& reply, uint32_t j) {
  if (holds_reply(parent, reply.umsgid)) {
    reply.replyto = parent.umsgid;
    return;
  }
  int k = 0;
  while (k < 10 && parent.replies[k] != 0) ++k;
  if (k == 10) return;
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
