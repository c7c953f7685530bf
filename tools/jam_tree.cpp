// The JAM thread view. One pass through msgbase.h reads every record: the
// fixed header of each live message, its sender, subject, MSGID and REPLY.
// Records that name no live message (deleted, or empty after a purge) are
// counted and not shown; a record the layer refuses otherwise is shown
// with its mark. The tree is then built from the chains alone:
//   - the live messages are taken in number order, and each one's chain is
//     followed: reply_1st, then the reply_next of each message reached;
//     every message reached is shown under the message whose chain it is,
//     in chain order;
//   - a chain ends at 0, at a number without a live message, at a link
//     naming its own message, and at a message already shown in a chain
//     (so every reply_next is followed at most once and every message is
//     shown once); it also ends after a message whose header cannot be read;
//   - a cycle of chains is cut at its lowest-numbered message, which
//     becomes a root.
// Messages that no chain reaches are roots, in number order. Whatever
// disagrees with the reply_to links, or stops a chain early, is marked on
// the line of the message whose header holds the link. The walks are
// iterative, so long chains and deep threads cannot overflow the stack.
#include "jam_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "area_tree_text.h"
#include "jam_subfield_value.h"
#include "msgbase/jam_format.h"
#include "msgbase/msgbase.h"
#include "tree_cycles.h"

namespace {

// What the pass learned of a record.
enum RecordState : uint8_t { kStateRead, kStateNotOpened, kStateNotRead, kStateAbsent };

// What following a link field found.
enum LinkOutcome : uint8_t {
  kLinkNotFollowed,  // 0, or never followed (the message is in no chain)
  kLinkFollowed,     // it reached a message now shown in this chain
  kLinkOutOfOrder,   // as kLinkFollowed, but to a lower number than the holder's
  kLinkDangling,     // a number without a live message
  kLinkItself,       // the holder's own number
  kLinkElsewhere,    // a message shown in another chain, or the chain's own parent
  kLinkRepeated,     // a message earlier in the same chain
};

// One record as the tree needs it. Strings live in the Tree's arena.
struct JamTreeMessage {
  uint32_t number = 0;       // message number
  uint32_t reply_to = 0;
  uint32_t reply_1st = 0;
  uint32_t reply_next = 0;
  uint32_t date = 0;         // date written, Unix time; 0 = none
  std::size_t text_at = 0;   // from, subject, MSGID, REPLY back to back in Tree::text
  uint32_t from_len = 0;
  uint32_t subject_len = 0;
  uint32_t msgid_len = 0;
  uint32_t reply_len = 0;
  uint8_t state = kStateNotOpened;
  uint8_t outcome_1st = kLinkNotFollowed;
  uint8_t outcome_next = kLinkNotFollowed;
  bool claimed = false;      // a chain reached it
  bool cut = false;          // its parent link closes a cycle: shown as a root
  uint32_t parent = 0;       // record of the message whose chain reached it; 0 = none
  uint32_t first_child = 0;  // records reached by its chain, in chain order
  uint32_t last_child = 0;
  uint32_t next_sibling = 0;
};

// The whole area in memory.
struct Tree {
  std::vector<JamTreeMessage> msgs;  // index = record (1..count); entry 0 unused
  std::string text;                  // arena of names, subjects and ids
  uint64_t absent = 0;               // records that name no live message
};

// The kinds of marks, in the order of the legend.
enum MarkKind : int {
  kMarkNotOpened,
  kMarkNotRead,
  kMarkOrphan,
  kMarkDanglingReplyTo,
  kMarkDanglingChain,
  kMarkNotInChain,
  kMarkOtherReplyTo,
  kMarkNoReplyTo,
  kMarkElsewhere,
  kMarkRepeated,
  kMarkOutOfOrder,
  kMarkStray,
  kMarkItself,
  kMarkCycle,
  kMarkKinds
};

constexpr TreeMarkLegend kLegend[kMarkKinds] = {
    {"[cannot be opened]", "the layer cannot open the message (damaged, or being written)"},
    {"[cannot be read]", "the message opens but its header cannot be read"},
    {"[orphan: REPLY not in area]", "its REPLY names a MSGID that no live message of the area carries"},
    {"[dangling reply_to: #P]", "its reply_to names a number that no live message of the area has"},
    {"[dangling reply_1st: #C]", "its reply_1st (or reply_next) names a number that no live message has"},
    {"[not in the chain of reply_to #P]", "its reply_to names message P, whose chain lacks it: shown as a root"},
    {"[reply_to: #P]", "shown in the chain of another message, but its reply_to names message P"},
    {"[no reply_to]", "shown in a chain, but its reply_to is 0"},
    {"[reply_next: #C shown elsewhere]", "its reply_next (or reply_1st) names message C, shown in another chain or as a root"},
    {"[reply_next: #C repeated]", "its reply_next names message C, which is earlier in the same chain"},
    {"[reply_next: #C out of order]", "its reply_next names a lower number: the chain does not ascend"},
    {"[stray reply_next: #C]", "it is in no chain, but its reply_next names message C"},
    {"[reply_1st: itself]", "a link names the message's own number (also reply_next, reply_to)"},
    {"[cycle broken: chained by #P]", "the chains form a cycle; cut here, so the message is shown as a root"},
};
// Width of the legend's column of shapes.
constexpr int kLegendShapeWidth = 33;

// How often each mark was printed.
struct MarkCounts {
  uint64_t n[kMarkKinds] = {};
};

// Appends `v` to the arena and returns its length.
uint32_t take_text(Tree* t, const std::string& v) {
  t->text += v;
  return uint32_t(v.size());
}

// Copies what the tree needs of the open message into `m` and the arena.
void take_message(MessageHandle* msg, const MessageHeader& h, JamTreeMessage* m, Tree* t) {
  m->state = kStateRead;
  m->reply_to = jam_reply_to(h);
  m->reply_1st = jam_reply_1st(h);
  m->reply_next = jam_reply_next(h);
  m->date = get_le32(h.bytes, kJhDateWritten);
  m->text_at = t->text.size();
  std::string v;
  read_jam_subfield(msg, kJamSubSenderName, &v);
  m->from_len = take_text(t, v);
  read_jam_subfield(msg, kJamSubSubject, &v);
  m->subject_len = take_text(t, v);
  read_jam_subfield(msg, kJamMsgidSubfield, &v);
  m->msgid_len = take_text(t, v);
  read_jam_subfield(msg, kJamReplySubfield, &v);
  m->reply_len = take_text(t, v);
}

// Reads records 1..count of `area` into `t`. Returns true, or false with `err` set when a message cannot be
// closed (the layer is then in doubt).
bool read_records(AreaHandle* area, uint32_t count, Tree* t, std::string* err) {
  t->msgs.assign(std::size_t(count) + 1, JamTreeMessage{});
  t->text.reserve(std::size_t(count) * 64);
  MessageHeader h;
  for (uint32_t n = 1; n <= count; n++) {
    JamTreeMessage& m = t->msgs[n];
    m.number = message_uid(area, n);
    MessageHandle* msg = message_open(area, kOpenRead, n);
    if (!msg) {
      if (update_failure(area) == kOpenNoMessage) {
        m.state = kStateAbsent;
        t->absent++;
      }
      continue;  // otherwise the state stays kStateNotOpened
    }
    if (message_read(msg, &h, 0, 0, nullptr, 0, nullptr) == 0) take_message(msg, h, &m, t);
    else m.state = kStateNotRead;
    if (message_close(msg) == -1) {
      *err = "message " + std::to_string(m.number) + " cannot be closed";
      return false;
    }
  }
  return true;
}

// Record of the shown message with number `number`, or 0 when no record has it or its message is not live.
uint32_t find_shown(const Tree& t, uint32_t number) {
  const std::size_t count = t.msgs.size() - 1;
  if (!count || !number || number < t.msgs[1].number) return 0;
  const uint64_t n = uint64_t(number - t.msgs[1].number) + 1;
  if (n > count || t.msgs[n].number != number || t.msgs[n].state == kStateAbsent) return 0;
  return uint32_t(n);
}

// Follows the chain of message p, claiming every message it reaches for p.
void walk_chain(Tree* t, uint32_t p) {
  std::vector<JamTreeMessage>& msgs = t->msgs;
  uint32_t holder = p;
  uint8_t* outcome = &msgs[p].outcome_1st;
  uint32_t x = msgs[p].reply_1st;
  while (x) {
    const uint32_t c = find_shown(*t, x);
    if (!c) {
      *outcome = kLinkDangling;
      return;
    }
    if (c == holder) {
      *outcome = kLinkItself;
      return;
    }
    if (c == p || msgs[c].claimed) {
      *outcome = c != p && msgs[c].parent == p ? kLinkRepeated : kLinkElsewhere;
      return;
    }
    *outcome = holder != p && x < msgs[holder].number ? kLinkOutOfOrder : kLinkFollowed;
    JamTreeMessage& m = msgs[c];
    m.claimed = true;
    m.parent = p;
    if (msgs[p].last_child) msgs[msgs[p].last_child].next_sibling = c;
    else msgs[p].first_child = c;
    msgs[p].last_child = c;
    if (m.state != kStateRead) return;  // its links are not known
    holder = c;
    outcome = &m.outcome_next;
    x = m.reply_next;
  }
}

// True when record n is shown as a root.
bool is_root(const JamTreeMessage& m) { return !m.claimed || m.cut; }

// The MSGID values of the live messages (an empty value is no key, as for linking).
std::unordered_set<std::string_view> msgid_set(const Tree& t) {
  std::unordered_set<std::string_view> set;
  set.reserve(t.msgs.size());
  for (std::size_t n = 1; n < t.msgs.size(); n++) {
    const JamTreeMessage& m = t.msgs[n];
    if (m.state == kStateRead && m.msgid_len)
      set.emplace(t.text.data() + m.text_at + m.from_len + m.subject_len, m.msgid_len);
  }
  return set;
}

void add_mark(std::string& line, bool* first, MarkKind kind, const std::string& text, MarkCounts* counts) {
  tree_add_mark(line, first, text);
  counts->n[kind]++;
}

// Appends the marks of the reply_to link of record n.
void add_reply_to_marks(const Tree& t, uint32_t n, std::string& line, bool* first, MarkCounts* c) {
  const JamTreeMessage& m = t.msgs[n];
  if (m.cut) add_mark(line, first, kMarkCycle, "cycle broken: chained by " + tree_num(t.msgs[m.parent].number), c);
  const uint32_t shown_under = is_root(m) ? 0 : m.parent;
  if (!m.reply_to) {
    if (shown_under) add_mark(line, first, kMarkNoReplyTo, "no reply_to", c);
    return;
  }
  const uint32_t q = find_shown(t, m.reply_to);
  const std::string target = tree_num(m.reply_to);
  if (!q) add_mark(line, first, kMarkDanglingReplyTo, "dangling reply_to: " + target, c);
  else if (q == n) add_mark(line, first, kMarkItself, "reply_to: itself", c);
  else if (m.claimed && q == m.parent) return;  // agrees with the chain that reached it (a cut is marked above)
  else if (!shown_under) add_mark(line, first, kMarkNotInChain, "not in the chain of reply_to " + target, c);
  else add_mark(line, first, kMarkOtherReplyTo, "reply_to: " + target, c);
}

// Appends the mark of one link field (`name`, holding `value`) whose following found `outcome`.
void add_link_mark(const Tree& t, const char* name, uint32_t value, uint8_t outcome, std::string& line, bool* first,
                   MarkCounts* c) {
  const std::string field = name, target = tree_num(value);
  switch (outcome) {
    case kLinkDangling: add_mark(line, first, kMarkDanglingChain, "dangling " + field + ": " + target, c); break;
    case kLinkItself: add_mark(line, first, kMarkItself, field + ": itself", c); break;
    case kLinkElsewhere: add_mark(line, first, kMarkElsewhere, field + ": " + target + " shown elsewhere", c); break;
    case kLinkRepeated: add_mark(line, first, kMarkRepeated, field + ": " + target + " repeated", c); break;
    case kLinkFollowed:
    case kLinkOutOfOrder:
      if (t.msgs[find_shown(t, value)].cut) {
        add_mark(line, first, kMarkElsewhere, field + ": " + target + " shown elsewhere", c);
      } else if (outcome == kLinkOutOfOrder) {
        add_mark(line, first, kMarkOutOfOrder, field + ": " + target + " out of order", c);
      }
      break;
    default: break;
  }
}

// The header's date written as "DD Mon YY  HH:MM:SS" (UTC).
std::string date_text(uint32_t date) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t secs = std::time_t(date);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year % 100,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Builds the line of record n at `depth` (0 for a root) into `line`.
void build_line(const Tree& t, const std::unordered_set<std::string_view>& msgids, uint32_t n, std::size_t depth,
                std::string& line, MarkCounts* c) {
  const JamTreeMessage& m = t.msgs[n];
  tree_line_start(line, depth, m.number);
  bool first = true;
  if (m.state == kStateRead) {
    const char* text = t.text.data() + m.text_at;
    line += "  ";
    tree_append_shown(line, text, m.from_len);
    tree_pad_to(line, kTreeSubjectColumn);
    tree_append_shown(line, text + m.from_len, m.subject_len);
    tree_pad_to(line, kTreeDateColumn);
    line += m.date ? date_text(m.date) : "-";
    add_reply_to_marks(t, n, line, &first, c);
    add_link_mark(t, "reply_1st", m.reply_1st, m.outcome_1st, line, &first, c);
    if (!m.claimed && m.reply_next) {
      add_mark(line, &first, kMarkStray, "stray reply_next: " + tree_num(m.reply_next), c);
    } else {
      add_link_mark(t, "reply_next", m.reply_next, m.outcome_next, line, &first, c);
    }
    const std::string_view reply(text + m.from_len + m.subject_len + m.msgid_len, m.reply_len);
    if (m.reply_len && !msgids.count(reply)) add_mark(line, &first, kMarkOrphan, "orphan: REPLY not in area", c);
  } else if (m.state == kStateNotOpened) {
    add_mark(line, &first, kMarkNotOpened, "cannot be opened", c);
  } else {
    add_mark(line, &first, kMarkNotRead, "cannot be read", c);
  }
  line += '\n';
}

// The first child of record p that is shown under it, from `c` on (0 when none).
uint32_t shown_child(const Tree& t, uint32_t c) {
  while (c && t.msgs[c].cut) c = t.msgs[c].next_sibling;
  return c;
}

// Prints the heading, the trees of all roots in number order and the legend. Returns false on a write error.
bool print_tree(const Tree& t, const std::string& path, std::FILE* out) {
  const std::unordered_set<std::string_view> msgids = msgid_set(t);
  const uint32_t count = uint32_t(t.msgs.size() - 1);
  uint64_t shown = 0, roots = 0;
  for (uint32_t n = 1; n <= count; n++) {
    if (t.msgs[n].state == kStateAbsent) continue;
    shown++;
    roots += is_root(t.msgs[n]);
  }
  std::string buf = path + ": " + tree_counted(shown, "message") + ", " + tree_counted(roots, "thread") + ", " +
                    tree_counted(t.absent, "record") + " deleted or empty\n\n";
  MarkCounts counts;
  std::string line;
  std::vector<uint32_t> stack;  // per level: the next child to show
  bool ok = true;
  for (uint32_t r = 1; r <= count; r++) {
    if (t.msgs[r].state == kStateAbsent || !is_root(t.msgs[r])) continue;
    build_line(t, msgids, r, 0, line, &counts);
    buf += line;
    stack.push_back(shown_child(t, t.msgs[r].first_child));
    while (!stack.empty()) {
      if (buf.size() >= kTreeOutputChunk) ok = tree_flush(buf, out) && ok;
      const uint32_t c = stack.back();
      if (!c) {
        stack.pop_back();
        continue;
      }
      stack.back() = shown_child(t, t.msgs[c].next_sibling);
      build_line(t, msgids, c, stack.size(), line, &counts);
      buf += line;
      stack.push_back(shown_child(t, t.msgs[c].first_child));
    }
  }
  tree_append_legend(buf, shown != 0, counts.n, kLegend, kMarkKinds, kLegendShapeWidth);
  ok = tree_flush(buf, out) && ok;
  return std::fflush(out) == 0 && !std::ferror(out) && ok;
}

}  // namespace

bool print_jam_tree(const std::string& path, std::FILE* out, std::string* err) {
  AreaHandle* area = area_open(path.c_str(), kAreaOpenWord0, kJamAreaType);
  if (!area) {
    *err = "cannot open area " + path;
    return false;
  }
  int32_t count = message_count(area);
  bool ok = count >= 0;
  if (!ok) *err = "cannot count the messages of " + path;
  Tree t;
  if (ok) ok = read_records(area, uint32_t(count), &t, err);
  if (area_close(area) != 0 && ok) {
    *err = "cannot close area " + path;
    ok = false;
  }
  if (!ok) return false;
  for (uint32_t p = 1; p < t.msgs.size(); p++) {
    if (t.msgs[p].state == kStateRead) walk_chain(&t, p);
  }
  tree_break_cycles(t.msgs);
  if (!print_tree(t, path, out)) {
    *err = std::string("cannot write the thread view: ") + std::strerror(errno);
    return false;
  }
  return true;
}
