// The JAM parts of the link pass (message_scan.h, reply_match.h,
// link_write.h): how the scan takes a record into its JamEntry, how
// matching gives a reply its parent and derives the reply chains, and how
// write-back puts an entry's links into a header. A JAM link is a message
// number, and the reply_to links state the tree: reply_1st and reply_next
// are derived from them, so a header that is not written leaves nothing
// that the next run does not put right, and nothing is taken back.
#ifndef KESTRAN_LINK_JAM_PASS_H
#define KESTRAN_LINK_JAM_PASS_H

#include <cstdint>
#include <cstring>

#include "link/jam_table.h"
#include "link/key_index.h"
#include "msgbase/jam_links.h"
#include "msgbase/msgbase.h"
#include "run/run_state.h"

struct JamPass {
  using Entry = JamEntry;
  // area_open's type word.
  static constexpr uint16_t kAreaType = kJamAreaType;
  // A MSGID value is the identifier alone: the dupes warning prints it after a space.
  static constexpr bool kDupesLeadSpace = true;
  // A record whose header cannot be read is counted with those that could not be read.
  static constexpr bool kReadFailureUnread = true;
  // Deleted and empty records are no messages: an area without a live one is reported as empty, and the
  // Updated line counts the live ones.
  static constexpr bool kEmptyWithoutLive = true;
  // A header write-back cannot open (moved, deleted, rewritten since the scan) was changed by another program.
  static constexpr bool kRefusalIsChange = true;

  // The number that output lines and links give record 1: the area's base number (message_uid).
  static uint32_t first_number(const AreaHandle* area) { return message_uid(area, 1); }
  // The entry of message number `number` in an area of `count` records whose record 1 is `first_number`, or 0
  // when no record has that number.
  static uint32_t entry_of(uint32_t number, uint32_t first_number, uint32_t count);

  // What the scan reads of one record: its fixed header and its MSGID and REPLY values.
  struct Reader {
    MessageHeader header;
    char msgid[kKeyMax + 1];
    char reply[kKeyMax + 1];
  };

  // Scan: reads the fixed header of the open record and its MSGID and REPLY values (subfields 4 and 5, each
  // up to its first NUL and cut to kKeyMax bytes, pointing into `r`), and makes e live with its links in
  // both copies. Returns 0, or the failed read's nonzero result (e stays as it was).
  static int32_t read(Entry& e, AreaHandle*, MessageHandle* msg, uint32_t, const char*, Reader& r, KeyBytes* msgid,
                      KeyBytes* reply) {
    const int32_t rc = read_keys(msg, r, msgid, reply);
    if (rc != 0) return rc;
    e.live = true;
    e.read = header_links(r.header);
    e.links = e.read;
    return 0;
  }
  // The part of `read` that reads the open record's fixed header into `r` and takes its MSGID and REPLY values.
  // Returns 0, or the failed read's nonzero result.
  static int32_t read_keys(MessageHandle* msg, Reader& r, KeyBytes* msgid, KeyBytes* reply) {
    const int32_t rc = message_read(msg, &r.header, 0, 0, nullptr, 0, nullptr);
    if (rc != 0) return rc;
    *msgid = subfield_key(msg, kJamMsgidSubfield, r.msgid);
    *reply = subfield_key(msg, kJamReplySubfield, r.reply);
    return 0;
  }
  // The links of a header as stored.
  static JamLinks header_links(const MessageHeader& h) {
    return JamLinks{jam_reply_to(h), jam_reply_1st(h), jam_reply_next(h)};
  }
  // The value of subfield `id` of the open message, into `buf` (kKeyMax + 1 bytes): its data up to its first
  // NUL, cut to kKeyMax. Empty without one.
  static KeyBytes subfield_key(MessageHandle* msg, uint32_t id, char* buf) {
    if (message_subfield(msg, id, buf, kKeyMax + 1) < 0) buf[0] = '\0';
    return KeyBytes{buf, std::strlen(buf)};
  }
  // Whether the scanned entry looks for a parent: no reply_to in its header (relink: every entry).
  static bool wants_parent(const Entry& e) { return relink_links || e.read.reply_to == 0; }
  // Notes whether entry e keeps its MSGID value (it is the highest holder so far).
  static void set_keeper(Entry& e, bool keeps) { e.keeper = keeps; }

  // Matching: empties the working links (clear mode).
  static void clear(Entry& e) { e.links = JamLinks{}; }
  // Relink, before the replies are offered their parents: every working link is emptied, as -C empties it;
  // the links as read stay for write-back's change test. Otherwise nothing.
  static void start_match(Entry* table, uint32_t count);
  // Whether e may take a parent in this run: live, with no reply_to yet.
  static bool linkable(const Entry& e) { return e.live && e.links.reply_to == 0; }
  // Whether e is a parent for the replies whose candidate it is: it still keeps its value.
  static bool keeps_value(const Entry& e) { return e.keeper; }
  // Gives entry `reply` the number of entry `parent` (entry e is message number first_number + e - 1).
  static void link(Entry* table, uint32_t parent, uint32_t reply, uint32_t first_number);
  // Makes every live entry's reply_1st and reply_next agree with the reply_to links of the live entries: the
  // children of a message are the live entries whose reply_to is its number (itself excepted), in ascending
  // number; its reply_1st names the first, each child's reply_next the next one, the last child's 0.
  static void finish_match(Entry* table, uint32_t count, uint32_t first_number);
  // Reply cycles (reply_cycles.h): whether live entry e's working reply_to names its own number or a later one.
  static bool points_forward(const Entry& e, uint32_t index, uint32_t first_number) {
    return e.live && e.links.reply_to != 0 && e.links.reply_to >= first_number + index - 1;
  }
  // The live entry whose number entry e's working reply_to holds, or 0.
  static uint32_t target(const Entry* table, uint32_t count, uint32_t e, uint32_t first_number);
  // Whether e's working reply_to was set by matching in this run (it was 0 as read; relink: every one is).
  static bool is_new_link(const Entry& e) {
    return relink_links ? e.links.reply_to != 0 : e.links.reply_to != e.read.reply_to;
  }
  // Takes back the reply_to that matching gave entry e (relink: it is 0 then, as after -C).
  static void drop_link(Entry* table, uint32_t e) {
    table[e].links.reply_to = relink_links ? 0 : table[e].read.reply_to;
  }

  // Write-back: whether e's working links differ from the links as read.
  static bool changed(const Entry& e) { return e.live && !(e.links == e.read); }
  // The layer has left every damaged header out of the scan already: none is taken out before write-back.
  static constexpr bool kTakesOutUnupdatable = false;
  // Nothing to settle, take out or take back: the next run derives the chains from reply_to again.
  static void settle(Entry*, Entry&) {}
  static void take_out(Entry*, Entry&) {}
  static void not_written(Entry&, bool) {}
  static void after_give_up(Entry*, uint32_t) {}
  // Puts e's three links into the header as re-read under the lock, when the header still holds the links
  // the scan read. Returns false (nothing set) when another program changed them since: the header is left
  // for the next run.
  static bool apply(Entry& e, MessageHeader& header);
};

#endif
