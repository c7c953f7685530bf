// The link table entry of a JAM area (link_table.h): one JamEntry per index
// record, plus entry 0, which belongs to no message. The scan fills it, matching gives replies
// their reply_to and derives the chains, write-back compares them with the
// links as read.
#ifndef KESTRAN_LINK_JAM_TABLE_H
#define KESTRAN_LINK_JAM_TABLE_H

#include <cstdint>

// The links of one JAM message: three message numbers, 0 = none.
struct JamLinks {
  uint32_t reply_to = 0;
  uint32_t reply_1st = 0;
  uint32_t reply_next = 0;
  bool operator==(const JamLinks&) const = default;
};

struct JamEntry {
  JamLinks links;       // working links: reply_to as matched, the chain fields as derived
  JamLinks read;        // the links as the scan read them
  uint32_t parent = 0;  // the scan's parent candidate: the entry that held this message's REPLY value as MSGID
  bool live = false;    // the record names a live message
  bool keeper = false;  // it holds a MSGID value and is that value's highest holder
};

#endif
