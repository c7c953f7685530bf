#include "link/thread_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/jam_pass.h"
#include "link/key_index.h"
#include "link/link_table.h"
#include "link/message_scan.h"
#include "link/reply_match.h"
#include "link/squish_pass.h"
#include "msgbase/msgbase.h"
#include "run/run_state.h"

namespace {

// Width of the labels of the count lines.
constexpr int kLabelWidth = 24;

// Why an area could not be checked.
constexpr char kNoArea[] = "there is no Squish or JAM area at this path (no .sqd or .jhr file)";
constexpr char kBothAreas[] = "it is both a Squish area (.sqd) and a JAM area (.jhr)";
constexpr char kNotOpened[] = "the area cannot be opened (a file that cannot be read, or a damaged area)";
constexpr char kNotCounted[] = "its messages cannot be counted";
constexpr char kNoMemory[] = "out of memory";
constexpr char kScanStopped[] = "a message could be neither read nor closed, so its scan stopped";
constexpr char kNotClosed[] = "the area cannot be closed";

// "s" unless `n` is 1.
const char* plural(uint64_t n) { return n == 1 ? "" : "s"; }

// What the check of a link found.
enum class LinkVerdict { kAgrees, kWrong, kUnchecked };

// The MSGID and REPLY values of message m, read again (mode 2) as the scan reads them, into `r`. Returns
// false when the message cannot be read again.
template <class Pass>
bool keys_again(AreaHandle* area, uint32_t m, typename Pass::Reader& r, KeyBytes* msgid, KeyBytes* reply) {
  MessageHandle* msg = message_open(area, kOpenReread, m);
  if (!msg) return false;
  const bool read = Pass::read_keys(msg, r, msgid, reply) == 0;
  return message_close(msg) != -1 && read;
}

// What checks the links of one area: the table after matching, the area to
// read values again from, and a reader for each side of a link.
template <class Pass>
struct LinkJudge {
  const typename Pass::Entry* table = nullptr;
  AreaHandle* area = nullptr;
  typename Pass::Reader reply_reader;
  typename Pass::Reader parent_reader;
};

// The link between entries `reply` and `parent`, both live: it agrees with the ids when the parent's MSGID is
// the reply's REPLY. The scan found the parent candidate by that value, so a link to it needs no second look;
// any other is read again. A reply without a REPLY value, or one that cannot be read again, leaves the link
// unchecked.
template <class Pass>
LinkVerdict judge_link(LinkJudge<Pass>& judge, uint32_t reply, uint32_t parent) {
  if (judge.table[reply].parent == parent) return LinkVerdict::kAgrees;
  KeyBytes msgid, reply_value, parent_msgid, parent_reply;
  if (!keys_again<Pass>(judge.area, reply, judge.reply_reader, &msgid, &reply_value) || reply_value.len == 0) {
    return LinkVerdict::kUnchecked;
  }
  if (!keys_again<Pass>(judge.area, parent, judge.parent_reader, &parent_msgid, &parent_reply)) {
    return LinkVerdict::kUnchecked;
  }
  const bool same = parent_msgid.len == reply_value.len &&
                    std::memcmp(parent_msgid.bytes, reply_value.bytes, reply_value.len) == 0;
  return same ? LinkVerdict::kAgrees : LinkVerdict::kWrong;
}

// Counts the link between entries `reply` and `parent` (0: the link names no live message).
template <class Pass>
void count_link(LinkJudge<Pass>& judge, uint32_t reply, uint32_t parent, ThreadCounts* c) {
  if (reply == 0 || parent == 0) {
    ++c->dangling;
    return;
  }
  switch (judge_link(judge, reply, parent)) {
    case LinkVerdict::kAgrees: break;
    case LinkVerdict::kWrong: ++c->wrong; break;
    case LinkVerdict::kUnchecked: ++c->unchecked; break;
  }
}

// Counts the reply-to link as read of entry e (0: none), to entry `parent` (0: no live message), and the
// reply-to that the relink gives it: a reply without one that the relink links is not linked.
template <class Pass>
void count_reply_to(LinkJudge<Pass>& judge, uint32_t e, uint32_t read, uint32_t parent, uint32_t relinked,
                    ThreadCounts* c) {
  if (read == 0) {
    if (relinked != 0) ++c->unlinked;
    return;
  }
  if (parent != 0 && parent != e) ++c->with_parent;
  count_link(judge, e, parent, c);
}

// The present entries of a Squish area by unique id: (uid << 32 | entry), ascending.
struct UidIndex {
  uint64_t* keys = nullptr;
  std::size_t size = 0;
};

// Fills `index` from entries 1..count. Returns false when memory cannot be had.
bool squish_uid_index(const LinkEntry* table, uint32_t count, UidIndex* index) {
  index->keys = static_cast<uint64_t*>(std::malloc((std::size_t(count) + 1) * sizeof(uint64_t)));
  if (!index->keys) return false;
  for (uint64_t e = 1; e <= count; ++e) {
    if (entry_present(table[e]) && table[e].umsgid != 0) {
      index->keys[index->size++] = uint64_t(table[e].umsgid) << 32 | e;
    }
  }
  std::sort(index->keys, index->keys + index->size);
  return true;
}

// The lowest present entry whose unique id is `uid`, or 0 when none has it.
uint32_t squish_uid_entry(const UidIndex& index, uint32_t uid) {
  const uint64_t* end = index.keys + index.size;
  const uint64_t* at = std::lower_bound(static_cast<const uint64_t*>(index.keys), end, uint64_t(uid) << 32);
  return at != end && uint32_t(*at >> 32) == uid ? uint32_t(*at) : 0;
}

// A Squish area: every link as read (the reply-to and each reply slot; the
// tenth field under the own-id attribute was taken as no link), and the
// replies that the relink links and that have no reply-to.
bool count_links(const LinkEntry* table, LinkEntry* stored, uint32_t count, uint32_t, AreaHandle* area,
                 ThreadCounts* c) {
  UidIndex uids;
  if (!squish_uid_index(stored, count, &uids)) return false;
  LinkJudge<SquishPass> judge{table, area, {}, {}};
  for (uint64_t e64 = 1; e64 <= count; ++e64) {
    const uint32_t e = uint32_t(e64);
    const LinkEntry& s = stored[e];
    if (!entry_present(s)) continue;
    ++c->messages;
    const uint32_t parent = s.replyto != 0 ? squish_uid_entry(uids, s.replyto) : 0;
    count_reply_to(judge, e, s.replyto, parent, table[e].replyto, c);
    for (uint32_t slot : s.replies) {
      if (slot != 0) count_link(judge, squish_uid_entry(uids, slot), e, c);
    }
  }
  std::free(uids.keys);
  return true;
}

// A JAM area: every reply_to as read, the replies that the relink links and
// that have no reply_to, and the headers whose chain fields are not those
// that their reply_to links give (derived in `stored` from the links as read).
bool count_links(const JamEntry* table, JamEntry* stored, uint32_t count, uint32_t first_number, AreaHandle* area,
                 ThreadCounts* c) {
  for (uint64_t e = 1; e <= count; ++e) stored[e].links = stored[e].read;
  JamPass::finish_match(stored, count, first_number);
  LinkJudge<JamPass> judge{table, area, {}, {}};
  for (uint64_t e64 = 1; e64 <= count; ++e64) {
    const uint32_t e = uint32_t(e64);
    const JamEntry& s = stored[e];
    if (!s.live) continue;
    ++c->messages;
    uint32_t parent = JamPass::entry_of(s.read.reply_to, first_number, count);
    if (parent != 0 && !table[parent].live) parent = 0;
    count_reply_to(judge, e, s.read.reply_to, parent, table[e].links.reply_to, c);
    if (s.links.reply_1st != s.read.reply_1st || s.links.reply_next != s.read.reply_next) ++c->chains;
  }
  return true;
}

// The scan and the matching of each format, by the names they share.
bool scan(LinkEntry* table, const char* path, uint32_t n, AreaHandle* area, KeyIndex& keys) {
  return scan_messages(table, path, n, area, keys) == 1;
}
bool scan(JamEntry* table, const char* path, uint32_t n, AreaHandle* area, KeyIndex& keys) {
  return scan_messages(table, path, n, area, keys) >= 0;
}
void match(LinkEntry* table, const char* path, uint32_t n, uint32_t, KeyIndex& keys) {
  match_replies(table, path, n, keys);
}
void match(JamEntry* table, const char* path, uint32_t n, uint32_t first_number, KeyIndex& keys) {
  match_replies(table, path, n, first_number, keys);
}

// Of the replies not linked, those that a link run would leave so: the links
// as read matched as a link run matches them (the scan found the same parent
// candidates for the replies without a reply-to). In a Squish area that is a
// reply whose parent's slots are taken.
void count_relink_only(const LinkEntry* table, LinkEntry* stored, uint32_t count, const char* path,
                       KeyIndex& keys, ThreadCounts* c) {
  if (c->unlinked == 0) return;
  const int relink = relink_links;
  relink_links = 0;
  match_replies(stored, path, count, keys);
  relink_links = relink;
  for (uint64_t e = 1; e <= count; ++e) {
    if (entry_present(stored[e]) && stored[e].replyto == 0 && table[e].replyto != 0) ++c->relink_only;
  }
}
// A JAM link run gives every reply that a relink links its reply_to.
void count_relink_only(const JamEntry*, JamEntry*, uint32_t, const char*, KeyIndex&, ThreadCounts*) {}

// The messages whose MSGID a later message carries too: the duplicates that each keeper took its value from.
uint64_t count_dupes(const KeyIndex& keys, uint32_t count) {
  uint32_t* keepers = nullptr;
  std::size_t n = 0;
  if (!key_dupe_keepers(keys, &keepers, &n)) return 0;
  uint64_t dupes = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (keepers[k] <= count) dupes += key_dupes(keys, keepers[k]);
  }
  std::free(keepers);
  return dupes;
}

// Checks the open area of n messages (at least 1): the scan fills the table,
// a copy keeps the links as read, the relink's matching changes the table,
// and the links as read are counted against both; last, the copy is matched
// as a link run would match it. Returns null, or the cause
// when the area cannot be checked.
template <class Pass>
const char* check_open_area(AreaHandle* area, const char* path, uint32_t n, ThreadCounts* c) {
  using Entry = typename Pass::Entry;
  Entry* table = link_table_new<Entry>(n);
  Entry* stored = link_table_new<Entry>(n);
  KeyIndex keys;
  const bool keys_made = table && stored && key_index_new(&keys, area, Pass::kAreaType, n);
  const char* cause = keys_made ? nullptr : kNoMemory;
  if (keys_made && !scan(table, path, n, area, keys)) cause = kScanStopped;
  if (!cause) {
    std::memcpy(static_cast<void*>(stored), table, (std::size_t(n) + 1) * sizeof(Entry));
    const uint32_t first_number = Pass::first_number(area);
    match(table, path, n, first_number, keys);
    c->dupes = count_dupes(keys, n);
    if (!count_links(table, stored, n, first_number, area, c)) cause = kNoMemory;
    if (!cause) count_relink_only(table, stored, n, path, keys, c);
  }
  if (keys_made) key_index_free(&keys);
  link_table_free(stored);
  link_table_free(table);
  return cause;
}

// The verdict on an area's counts.
enum class Verdict { kSound, kLinkRun, kRelink };

// A relink for links that the ids prove wrong or that name no live message (a link run keeps them) and for
// replies that only it links; a link run for replies not linked and JAM chains astray alone.
Verdict verdict_of(const ThreadCounts& c) {
  if (c.dangling + c.wrong + c.relink_only > 0) return Verdict::kRelink;
  return c.unlinked + c.chains > 0 ? Verdict::kLinkRun : Verdict::kSound;
}

// Prints the blank line that parts one area's lines from the area's before.
void part_from_earlier_areas() {
  if (check_totals.sound + check_totals.link_run + check_totals.relink + check_totals.unreadable > 0) {
    std::printf("\n");
  }
}

// Prints one count line.
void print_count(const char* label, uint64_t n) {
  std::printf("  %-*s %9llu\n", kLabelWidth, label, static_cast<unsigned long long>(n));
}

// Reports the area that cannot be checked, and counts it.
int report_unreadable(const char* path, const char* cause) {
  part_from_earlier_areas();
  std::printf("%s: cannot be read\n", path);
  std::fflush(stdout);
  std::fprintf(stderr, "sqtool: cannot check %s: %s\n", path, cause);
  ++check_totals.unreadable;
  return 1;
}

}  // namespace

int check_area(const char* path) {
  const int32_t type = area_type_of(path);
  if (type == 0) return report_unreadable(path, kNoArea);
  if (type == kAreaTypeBoth) return report_unreadable(path, kBothAreas);
  const bool jam = type == kJamAreaType;
  AreaHandle* area = area_open(path, kAreaOpenDryRun, jam ? kJamAreaType : kSquishAreaType);
  if (!area) return report_unreadable(path, kNotOpened);
  const int32_t count = message_count(area);
  ThreadCounts c;
  const char* cause = count < 0 ? kNotCounted : nullptr;
  if (count > 0) {
    cause = jam ? check_open_area<JamPass>(area, path, uint32_t(count), &c)
                : check_open_area<SquishPass>(area, path, uint32_t(count), &c);
  }
  if (area_close(area) != 0 && !cause) cause = kNotClosed;
  if (cause) return report_unreadable(path, cause);

  const Verdict v = verdict_of(c);
  part_from_earlier_areas();
  std::printf("%s: %s, %llu message%s: %s\n", path, jam ? "JAM" : "Squish",
              static_cast<unsigned long long>(c.messages), plural(c.messages),
              v == Verdict::kRelink ? "needs a relink" : v == Verdict::kLinkRun ? "needs a link run" : "sound");
  print_thread_counts(c, jam);
  std::fflush(stdout);
  ++(v == Verdict::kRelink ? check_totals.relink : v == Verdict::kLinkRun ? check_totals.link_run : check_totals.sound);
  add_thread_counts(check_totals.counts, c);
  return 1;
}

void print_thread_counts(const ThreadCounts& c, bool chains) {
  print_count("with a parent", c.with_parent);
  print_count("dangling links", c.dangling);
  print_count("links against the ids", c.wrong);
  print_count("replies not linked", c.unlinked);
  if (chains) print_count("chains against reply_to", c.chains);
  print_count("unchecked links", c.unchecked);
  print_count("duplicate MSGIDs", c.dupes);
}

void print_check_total() {
  const CheckTotals& t = check_totals;
  const int32_t areas = t.sound + t.link_run + t.relink + t.unreadable;
  std::printf("\ntotal: %d area%s, %llu message%s: %d sound, %d needing a link run, %d needing a relink, %d that "
              "cannot be read\n",
              int(areas), plural(uint64_t(areas)), static_cast<unsigned long long>(t.counts.messages),
              plural(t.counts.messages), int(t.sound), int(t.link_run), int(t.relink), int(t.unreadable));
  print_thread_counts(t.counts, true);
  std::fflush(stdout);
}
