#include "link/reply_match_nested.h"

#include <cstdio>
#include <cstring>

// For i from count down to 1, empties (first byte 0) the msgid of every
// lower-numbered entry that holds the same non-empty value as entry i, and
// prints "\nWARNING: (%s) %d MSGID dupes:%s\n" with the number emptied.
// Presence is not looked at. Of equal values only the highest-numbered one
// survives, so each value is reported once, in descending keeper order.
void remove_duplicate_msgids_nested(LinkEntry* table, const char* path, uint32_t count) {
  for (uint32_t i = count; i >= 1; --i) {
    const char* key = table[i].msgid;
    if (key[0] == '\0') continue;
    int dupes = 0;
    for (uint32_t j = i - 1; j >= 1; --j) {
      if (std::strcmp(table[j].msgid, key) == 0) {
        ++dupes;
        table[j].msgid[0] = '\0';
      }
    }
    if (dupes > 0) std::fprintf(stderr, "\nWARNING: (%s) %d MSGID dupes:%s\n", path, dupes, key);
  }
}

// For each present parent i with a msgid, visits the candidate replies j
// from count down to i + 1: a present j whose reply equals the parent's
// msgid and whose replyto is 0 takes the parent's first free reply slot of
// 0..8 (its umsgid there, j in reply_msgn, the parent's umsgid as its replyto).
// A candidate whose unique id a slot of the parent already holds (a run
// that was stopped between rewriting the parent and rewriting its reply
// leaves that behind) takes no second slot and only gets its replyto. A
// candidate that finds slots 0..8 taken stays unlinked, and the scan
// goes on: a later candidate may still be one that a slot holds.
void link_replies_nested(LinkEntry* table, uint32_t count) {
  for (uint32_t i = 1; i < count; ++i) {
    LinkEntry& parent = table[i];
    if (!parent.present || parent.msgid[0] == '\0') continue;
    for (uint32_t j = count; j > i; --j) {
      LinkEntry& reply = table[j];
      if (!reply.present || std::strcmp(reply.reply, parent.msgid) != 0 || reply.replyto != 0) continue;
      link_to_parent(parent, reply, j);
    }
  }
}
