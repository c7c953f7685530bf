#include "link/reply_match_nested.h"

#include <cstring>

#include "link/dupes_warning.h"

// For i from count down to 1, the entries below i are compared with entry i.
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
    if (dupes > 0) print_dupes_warning(path, dupes, key);
  }
}

// For each parent i the candidates j run from count down to i + 1. The scan
// goes on past a full parent: a later candidate may still be one that a slot
// holds (a run stopped between rewriting the parent and rewriting its reply
// leaves that behind).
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
