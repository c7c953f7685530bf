// The Squish parts of the link pass (message_scan.h, reply_match.h,
// link_write.h): how the scan takes a message into its LinkEntry, how
// matching links a reply to its parent, and how write-back puts an entry's
// links into a header, or takes back what matching gave it when the header
// is not written. A Squish link is a unique id on both sides: the reply's
// reply-to and a slot of its parent, so whatever is not written on one side
// is taken back on the other.
#ifndef KESTRAN_LINK_SQUISH_PASS_H
#define KESTRAN_LINK_SQUISH_PASS_H

#include <cstdint>

#include "link/control_info.h"
#include "link/key_index.h"
#include "link/squish_table.h"
#include "msgbase/msgbase.h"
#include "run/error_line.h"
#include "run/run_state.h"

struct SquishPass {
  using Entry = LinkEntry;
  // area_open's type word.
  static constexpr uint16_t kAreaType = kSquishAreaType;
  // A MSGID value keeps the space after "MSGID:": the dupes warning prints it as it is.
  static constexpr bool kDupesLeadSpace = false;
  // A message whose header cannot be read stays present, without links or keys; it is not counted unread.
  static constexpr bool kReadFailureUnread = false;
  // Every number from 1 to the count is a message: an area whose messages were all unreadable still ends
  // with its Updated line, and that line counts every number.
  static constexpr bool kEmptyWithoutLive = false;
  // A message write-back cannot open is a failed open ("Open MSG failure"), whatever the reason.
  static constexpr bool kRefusalIsChange = false;

  // The number that output lines give message 1: messages are named by their numbers.
  static uint32_t first_number(const AreaHandle*) { return 1; }

  // What the scan reads of one message: its header and control information.
  struct Reader {
    MessageHeader header;
    char control[kControlBufferSize];
  };

  // Scan: marks the open message m present with its unique id ("No umsgid" when it has none), reads its
  // header and control information, and takes its links and its MSGID and REPLY values (which point into
  // `r`). Returns 0, or the failed read's nonzero result (e keeps present and its unique id only).
  static int32_t read(Entry& e, AreaHandle* area, MessageHandle* msg, uint32_t m, const char* path, Reader& r,
                      KeyBytes* msgid, KeyBytes* reply) {
    e.flags = kEntryPresent;
    e.umsgid = message_uid(area, m);
    if (e.umsgid == 0) print_error("\nERROR: (%s) No umsgid.\n", path);
    const int32_t rc = read_keys(msg, r, msgid, reply);
    if (rc != 0) return rc;
    take_header_links(e, r.header);
    return 0;
  }
  // The part of `read` that reads the open message's header and control information into `r` and takes its
  // MSGID and REPLY values. Returns 0, or the failed read's nonzero result.
  static int32_t read_keys(MessageHandle* msg, Reader& r, KeyBytes* msgid, KeyBytes* reply) {
    const int32_t rc = message_read(msg, &r.header, 0, 0, nullptr, kControlBufferSize, r.control);
    if (rc != 0) return rc;
    const ControlKeys found = parse_control_info(r.control);
    *msgid = found.msgid;
    *reply = found.reply;
    return 0;
  }
  // Whether the scanned entry looks for a parent: present, with no reply-to in its header (relink: present).
  static bool wants_parent(const Entry& e) { return entry_present(e) && (relink_links || e.replyto == 0); }
  // Notes whether entry e keeps its MSGID value (it is the highest holder so far).
  static void set_keeper(Entry& e, bool keeps);

  // Matching: empties the working links (clear mode).
  static void clear(Entry& e);
  // Relink, before the replies are offered their parents: every working reply-to is emptied, its value as
  // read noted (take_read_replyto); the slots keep theirs until matching fills them or finish_match empties
  // them. Otherwise nothing.
  static void start_match(Entry* table, uint32_t count);
  // Whether e may take a parent in this run: present, with no reply-to yet.
  static bool linkable(const Entry& e) { return entry_present(e) && e.replyto == 0; }
  // Whether e is a parent for the replies whose candidate it is: present and still the keeper of its value.
  static bool keeps_value(const Entry& e) { return entry_present(e) && (e.flags & kEntryKeeper) != 0; }
  // Links entry `reply` to entry `parent` (link_to_parent; relink: relink_to_parent). `first_number` is unused.
  static void link(Entry* table, uint32_t parent, uint32_t reply, uint32_t first_number);
  // Relink: drops the links as read that matching did not set (drop_unplaced_links) in entries 1..count.
  // Otherwise nothing is left to derive after the replies have their parents.
  static void finish_match(Entry* table, uint32_t count, uint32_t first_number);
  // Reply cycles (reply_cycles.h): whether e's working reply-to names e itself or a later message (unique ids
  // ascend with the message numbers; a message without one counts as pointing forward).
  static bool points_forward(const Entry& e, uint32_t, uint32_t) {
    return e.replyto != 0 && (e.umsgid == 0 || e.replyto >= e.umsgid);
  }
  // The present entry whose unique id entry e's working reply-to holds, or 0.
  static uint32_t target(const Entry* table, uint32_t count, uint32_t e, uint32_t first_number);
  // Whether e's working reply-to was set by matching in this run (relink: every one is).
  static bool is_new_link(const Entry& e) {
    return relink_links ? e.replyto != 0 : (e.flags & kEntryNewReplyto) != 0;
  }
  // Takes back the reply-to that matching gave entry e, and the slot its parent gave it in this run (relink:
  // that slot is emptied, and apply closes the gap).
  static void drop_link(Entry* table, uint32_t e);

  // Write-back: whether the header of e is to be rewritten (clear mode: it held a link as read; link mode:
  // matching set a link that is still there; relink: a link differs from the one read, or matching set one).
  static bool changed(const Entry& e) {
    if (!entry_present(e)) return false;
    if (clear_links) return (e.flags & kEntryHadLinks) != 0;
    return (e.flags & (kEntryNewReplyto | kEntryStaleReplyto)) != 0 || new_slots(e) != 0;
  }
  // Before e's turn: takes back the reply-to that matching gave e when its parent does not list it (the
  // parent was not written, or its header had no room); parents come before their replies.
  static void settle(Entry* table, Entry& e) {
    if (e.flags & kEntryNewReplyto) settle_new_reply_to(table, e);
  }
  static void settle_new_reply_to(Entry* table, Entry& e);
  // Frames that the scan reads but the layer rules out for updates (their lengths lie, another frame claims
  // them) are taken out before write-back.
  static constexpr bool kTakesOutUnupdatable = true;
  // Takes e, whose message the layer says cannot be updated, out of the run: the slots matching filled in
  // it are free again, and the slot its parent gave it in this run is emptied.
  static void take_out(Entry* table, Entry& e);
  // Notes that e's header is not written: given up with the area (its slots are taken back at the end, so
  // that the replies placed there count as given up too), or failed alone (its slots are free again now).
  static void not_written(Entry& e, bool given_up);
  // Puts e's links into the header as re-read under the lock: the reply-to, then the reply slots set
  // (clear mode and relink: the header's links become e's nonzero slots in their order, whatever it holds,
  // so that a slot emptied in this run leaves no gap; the tenth field under the own-id attribute is left
  // alone) or merged (link mode: a value the header holds stays, a new one takes the first free slot of
  // 0..8, one that finds none is dropped from e). Returns true: a Squish header is always written.
  static bool apply(Entry& e, MessageHeader& header);
  // After the area's remaining updates were given up: takes back what matching gave the entries that were
  // not rewritten.
  static void after_give_up(Entry* table, uint32_t count);
};

#endif
