// The thread view of a Squish area (a JAM area's is in jam_tree.cpp). One
// pass through msgbase.h reads every message's header
// and control information into memory; the tree is then built from the
// reply links written in the headers alone:
//   - a message listed in a reply slot of another message is shown under the
//     message its own reply-to names when that one lists it, and otherwise
//     under the lowest-numbered message that lists it;
//   - every other message is a root: its reply-to is 0, names a unique id
//     that is not in the area, or names a message that does not list it;
//   - a cycle of links is cut at its lowest-numbered message, which becomes
//     a root, so every message is printed exactly once.
// Children follow their parent in slot order. Whatever disagrees with this
// picture is marked on the line of the message whose header holds the link.
// The walk is iterative, so deep threads cannot overflow the stack.
#include "area_tree.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "area_tree_text.h"
#include "control_ids.h"
#include "dos_date.h"
#include "jam_area_type.h"
#include "jam_tree.h"
#include "msgbase/msgbase.h"
#include "msgbase/squish_format.h"
#include "tree_cycles.h"

namespace {

// What the pass learned of a message.
enum MessageState : uint8_t { kStateRead, kStateNotOpened, kStateNotRead };

// One message as the tree needs it. Strings live in the Tree's arenas.
struct TreeMessage {
  uint32_t uid = 0;                     // unique id from the index; 0 = none
  uint32_t attr = 0;                    // attribute bits
  uint32_t replyto = 0;                 // reply-to link of the header
  uint32_t replies[kReplySlots] = {};   // reply links of the header, slots 1..10
  uint32_t date = 0;                    // DOS date written; 0 = none
  uint32_t names_at = 0;                // from, subject, date text, back to back in Tree::names
  uint32_t ids_at = 0;                  // MSGID and REPLY values, back to back in Tree::ids
  uint8_t from_len = 0;
  uint8_t subject_len = 0;
  uint8_t date_text_len = 0;            // kept only when the DOS date is 0
  uint8_t msgid_len = 0;
  uint8_t reply_len = 0;
  uint8_t state = kStateNotOpened;
  uint8_t slot = 0;                     // the parent's slot (0..9) that lists this message
  bool cut = false;                     // its parent link closes a cycle: shown as a root
  bool shared_uid = false;              // an earlier message has the same unique id
  uint32_t parent = 0;                  // number of the message it is shown under; 0 = none
};

// The whole area in memory.
struct Tree {
  std::vector<TreeMessage> msgs;                       // index = message number; entry 0 unused
  std::string names;                                   // arena of from, subject and date text
  std::string ids;                                     // arena of MSGID and REPLY values
  std::vector<uint32_t> uid_keys;                      // the unique ids other than 0, ascending
  std::vector<uint32_t> uid_numbers;                   // the message number of each of uid_keys
  std::vector<uint64_t> msgid_slots;                   // set of MSGID values: hash << 32 | number, 0 = free
};

// High half of the 64-bit FNV-1a hash of `v`.
uint32_t id_hash(std::string_view v) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : v) h = (h ^ uint8_t(c)) * 0x100000001b3ull;
  return uint32_t(h >> 32);
}

// The MSGID value of message n.
std::string_view msgid_of(const Tree& t, uint32_t n) {
  return std::string_view(t.ids.data() + t.msgs[n].ids_at, t.msgs[n].msgid_len);
}

// True when some message carries MSGID value `v`.
bool has_msgid(const Tree& t, std::string_view v) {
  uint64_t mask = t.msgid_slots.size() - 1;
  uint32_t h = id_hash(v);
  for (uint64_t i = h & mask;; i = (i + 1) & mask) {
    uint64_t e = t.msgid_slots[i];
    if (!e) return false;
    if (uint32_t(e >> 32) == h && msgid_of(t, uint32_t(e)) == v) return true;
  }
}

// Puts the MSGID value of message n into the set (once per value).
void add_msgid(Tree* t, uint32_t n) {
  std::string_view v = msgid_of(*t, n);
  uint64_t mask = t->msgid_slots.size() - 1;
  uint32_t h = id_hash(v);
  for (uint64_t i = h & mask;; i = (i + 1) & mask) {
    uint64_t& e = t->msgid_slots[i];
    if (!e) {
      e = uint64_t(h) << 32 | n;
      return;
    }
    if (uint32_t(e >> 32) == h && msgid_of(*t, uint32_t(e)) == v) return;
  }
}

// The kinds of marks, in the order of the legend.
enum MarkKind : int {
  kMarkNotOpened,
  kMarkNotRead,
  kMarkOrphan,
  kMarkDanglingReplyTo,
  kMarkDanglingReply,
  kMarkNotListed,
  kMarkOtherReplyTo,
  kMarkNoReplyTo,
  kMarkElsewhere,
  kMarkRepeated,
  kMarkItself,
  kMarkCycle,
  kMarkNoUid,
  kMarkDuplicateUid,
  kMarkKinds
};

// The legend: how each mark looks and what it means.
constexpr TreeMarkLegend kLegend[kMarkKinds] = {
    {"[cannot be opened]", "the layer cannot open the message (damaged, or being written)"},
    {"[cannot be read]", "the message opens but its header cannot be read"},
    {"[orphan: REPLY not in area]", "its REPLY names a MSGID that no message of the area carries"},
    {"[dangling reply-to: uid U]", "its reply-to names a unique id that no message of the area has"},
    {"[dangling reply K: uid U]", "its reply slot K names a unique id that no message of the area has"},
    {"[not listed by reply-to #P]", "its reply-to names message P, which does not list it: shown as a root"},
    {"[reply-to: #P]", "shown under the message that lists it, but its reply-to names message P"},
    {"[no reply-to]", "shown under the message that lists it, but its reply-to is 0"},
    {"[reply K: #C shown elsewhere]", "reply slot K lists message C, which is shown under another one"},
    {"[reply K: #C repeated]", "reply slot K lists message C a second time"},
    {"[reply K: itself]", "a link names the message's own unique id (also [reply-to: itself])"},
    {"[cycle broken: listed by #P]", "the links form a cycle; cut here, so the message is shown as a root"},
    {"[no unique id]", "the index gives the message no unique id, so no link can name it"},
    {"[duplicate unique id: #N]", "message N has the same unique id; links to it lead to N"},
};

// Width of the legend's column of shapes.
constexpr int kLegendShapeWidth = 30;

// How often each mark was printed.
struct MarkCounts {
  uint64_t n[kMarkKinds] = {};
};

// Length of the NUL-padded field of `size` bytes at `at` of the header.
uint8_t field_length(const MessageHeader& h, std::size_t at, std::size_t size) {
  return uint8_t(strnlen(reinterpret_cast<const char*>(h.bytes + at), size));
}

// Copies what the tree needs of the header `h` and control information `ctrl` into `m` and the arenas.
void take_message(const MessageHeader& h, const char* ctrl, TreeMessage* m, Tree* t) {
  m->state = kStateRead;
  m->attr = header_attr(h);
  m->replyto = header_replyto(h);
  for (int k = 0; k < kReplySlots; k++) m->replies[k] = header_reply(h, k);
  m->date = get_le32(h.bytes, kMhDateWritten);
  m->names_at = uint32_t(t->names.size());
  m->from_len = field_length(h, kMhFrom, kMhNameSize);
  m->subject_len = field_length(h, kMhSubject, kMhSubjectSize);
  m->date_text_len = m->date ? 0 : field_length(h, kMhDateText, kMhDateTextSize);
  t->names.append(reinterpret_cast<const char*>(h.bytes + kMhFrom), m->from_len);
  t->names.append(reinterpret_cast<const char*>(h.bytes + kMhSubject), m->subject_len);
  t->names.append(reinterpret_cast<const char*>(h.bytes + kMhDateText), m->date_text_len);
  const ControlIds ids = extract_control_ids(ctrl, kControlBufferSize);
  const std::string_view msgid(ids.msgid), reply(ids.reply);
  m->ids_at = uint32_t(t->ids.size());
  m->msgid_len = uint8_t(msgid.size());
  m->reply_len = uint8_t(reply.size());
  t->ids.append(msgid);
  t->ids.append(reply);
}

// Reads messages 1..count of `area` into `t`. Returns true, or false with
// `err` set when a message cannot be closed (the layer is then in doubt).
bool read_messages(AreaHandle* area, uint32_t count, Tree* t, std::string* err) {
  t->msgs.assign(std::size_t(count) + 1, TreeMessage{});
  t->names.reserve(std::size_t(count) * 48);
  t->ids.reserve(std::size_t(count) * 48);
  MessageHeader h;
  char ctrl[kControlBufferSize];
  for (uint32_t n = 1; n <= count; n++) {
    TreeMessage& m = t->msgs[n];
    m.uid = message_uid(area, n);
    MessageHandle* msg = message_open(area, kOpenRead, n);
    if (!msg) continue;  // state stays kStateNotOpened
    ctrl[0] = 0;
    if (message_read(msg, &h, 0, 0, nullptr, sizeof ctrl, ctrl) == 0) take_message(h, ctrl, &m, t);
    else m.state = kStateNotRead;
    if (message_close(msg) == -1) {
      *err = "message " + std::to_string(n) + " cannot be closed";
      return false;
    }
  }
  return true;
}

// Fills the unique-id map and the set of MSGID values once all messages are
// read, and flags every message whose unique id an earlier one already has.
void index_messages(Tree* t) {
  std::vector<std::pair<uint32_t, uint32_t>> by_uid;  // (unique id, number)
  by_uid.reserve(t->msgs.size());
  std::size_t slots = 2;
  while (slots < 2 * t->msgs.size()) slots *= 2;  // at most half full, so probes stay short
  t->msgid_slots.assign(slots, 0);
  for (uint32_t n = 1; n < t->msgs.size(); n++) {
    const TreeMessage& m = t->msgs[n];
    if (m.uid) by_uid.emplace_back(m.uid, n);
    if (m.msgid_len) add_msgid(t, n);
  }
  // Unique ids ascend through a sound index; sorting also copes with one that does not.
  if (!std::is_sorted(by_uid.begin(), by_uid.end())) std::sort(by_uid.begin(), by_uid.end());
  t->uid_keys.reserve(by_uid.size());
  t->uid_numbers.reserve(by_uid.size());
  for (const auto& [uid, n] : by_uid) {
    if (!t->uid_keys.empty() && t->uid_keys.back() == uid) {
      t->msgs[n].shared_uid = true;
      continue;
    }
    t->uid_keys.push_back(uid);
    t->uid_numbers.push_back(n);
  }
}

// Number of the first message with unique id `uid`, or 0 when none has it (or uid is 0).
uint32_t find_uid(const Tree& t, uint32_t uid) {
  if (!uid) return 0;
  auto it = std::lower_bound(t.uid_keys.begin(), t.uid_keys.end(), uid);
  return it != t.uid_keys.end() && *it == uid ? t.uid_numbers[std::size_t(it - t.uid_keys.begin())] : 0;
}

// Reply link in slot k (0..9) of `m`, or 0 when the slot is free or holds
// the message's own unique id under attribute 0x00020000 (the last slot).
uint32_t link_slot(const TreeMessage& m, int k) {
  uint32_t v = m.replies[k];
  if (k == kReplySlots - 1 && (m.attr & kAttrUidValid) && v == m.uid) return 0;
  return v;
}

// First slot of `p` that lists unique id `uid`, or -1.
int slot_listing(const TreeMessage& p, uint32_t uid) {
  for (int k = 0; k < kReplySlots; k++)
    if (link_slot(p, k) == uid) return k;
  return -1;
}

// Gives every listed message its parent: the message its reply-to names when
// that one lists it, and otherwise the lowest-numbered message that lists it.
void assign_parents(Tree* t) {
  std::vector<TreeMessage>& msgs = t->msgs;
  for (uint32_t p = 1; p < msgs.size(); p++) {
    for (int k = 0; k < kReplySlots; k++) {
      uint32_t c = find_uid(*t, link_slot(msgs[p], k));
      if (c && c != p && !msgs[c].parent) {
        msgs[c].parent = p;
        msgs[c].slot = uint8_t(k);
      }
    }
  }
  for (uint32_t c = 1; c < msgs.size(); c++) {
    TreeMessage& m = msgs[c];
    uint32_t p = find_uid(*t, m.replyto);
    // A message whose unique id leads to another message cannot be reached through a slot.
    if (!p || p == c || !m.uid || m.shared_uid) continue;
    int k = slot_listing(msgs[p], m.uid);
    if (k < 0) continue;
    m.parent = p;
    m.slot = uint8_t(k);
  }
}

// True when message `m` is shown as a root.
bool is_root(const TreeMessage& m) { return !m.parent || m.cut; }

// Number of the child in slot k of message p, or 0 when that slot places no child there.
uint32_t child_in_slot(const Tree& t, uint32_t p, int k) {
  uint32_t c = find_uid(t, link_slot(t.msgs[p], k));
  if (!c) return 0;
  const TreeMessage& m = t.msgs[c];
  return m.parent == p && m.slot == k && !m.cut ? c : 0;
}

// Appends mark `kind` with its text to `line` and counts it.
void add_mark(std::string& line, bool* first, MarkKind kind, const std::string& text, MarkCounts* counts) {
  tree_add_mark(line, first, text);
  counts->n[kind]++;
}

// "#N" for message number n.
std::string num(uint32_t n) { return tree_num(n); }

// Appends the marks of the reply-to link of message n.
void add_replyto_marks(const Tree& t, uint32_t n, std::string& line, bool* first, MarkCounts* c) {
  const TreeMessage& m = t.msgs[n];
  if (m.cut) add_mark(line, first, kMarkCycle, "cycle broken: listed by " + num(m.parent), c);
  uint32_t shown_under = is_root(m) ? 0 : m.parent;
  if (!m.replyto) {
    if (shown_under) add_mark(line, first, kMarkNoReplyTo, "no reply-to", c);
    return;
  }
  uint32_t p = find_uid(t, m.replyto);
  if (!p) add_mark(line, first, kMarkDanglingReplyTo, "dangling reply-to: uid " + std::to_string(m.replyto), c);
  else if (p == n) add_mark(line, first, kMarkItself, "reply-to: itself", c);
  else if (p == m.parent) return;  // agrees with the slot that lists it (a cut cycle is marked above)
  else if (!shown_under) add_mark(line, first, kMarkNotListed, "not listed by reply-to " + num(p), c);
  else add_mark(line, first, kMarkOtherReplyTo, "reply-to: " + num(p), c);
}

// Appends the marks of the reply slots of message n.
void add_slot_marks(const Tree& t, uint32_t n, std::string& line, bool* first, MarkCounts* c) {
  const TreeMessage& m = t.msgs[n];
  for (int k = 0; k < kReplySlots; k++) {
    uint32_t v = link_slot(m, k);
    if (!v || child_in_slot(t, n, k)) continue;
    std::string slot = "reply " + std::to_string(k + 1);
    uint32_t child = find_uid(t, v);
    if (!child) {
      add_mark(line, first, kMarkDanglingReply, "dangling " + slot + ": uid " + std::to_string(v), c);
    } else if (child == n) {
      add_mark(line, first, kMarkItself, slot + ": itself", c);
    } else {
      const TreeMessage& cm = t.msgs[child];
      bool here = cm.parent == n && !cm.cut;
      add_mark(line, first, here ? kMarkRepeated : kMarkElsewhere,
               slot + ": " + num(child) + (here ? " repeated" : " shown elsewhere"), c);
    }
  }
}

// Builds the line of message n at `depth` (0 for a root) into `line`.
void build_line(const Tree& t, uint32_t n, std::size_t depth, std::string& line, MarkCounts* c) {
  const TreeMessage& m = t.msgs[n];
  tree_line_start(line, depth, n);
  bool first = true;
  if (m.state == kStateRead) {
    const char* names = t.names.data() + m.names_at;
    line += "  ";
    tree_append_shown(line, names, m.from_len);
    tree_pad_to(line, kTreeSubjectColumn);
    tree_append_shown(line, names + m.from_len, m.subject_len);
    tree_pad_to(line, kTreeDateColumn);
    if (m.date) line += dos_date_text(m.date);
    else if (m.date_text_len) tree_append_shown(line, names + m.from_len + m.subject_len, m.date_text_len);
    else line += '-';
    add_replyto_marks(t, n, line, &first, c);
    add_slot_marks(t, n, line, &first, c);
    if (m.reply_len && !has_msgid(t, std::string_view(t.ids.data() + m.ids_at + m.msgid_len, m.reply_len)))
      add_mark(line, &first, kMarkOrphan, "orphan: REPLY not in area", c);
  } else if (m.state == kStateNotOpened) {
    add_mark(line, &first, kMarkNotOpened, "cannot be opened", c);
  } else {
    add_mark(line, &first, kMarkNotRead, "cannot be read", c);
  }
  if (!m.uid) add_mark(line, &first, kMarkNoUid, "no unique id", c);
  else if (m.shared_uid) add_mark(line, &first, kMarkDuplicateUid, "duplicate unique id: " + num(find_uid(t, m.uid)), c);
  line += '\n';
}

// Prints the heading, the trees of all roots in message order and the legend. Returns false on a write error.
bool print_tree(const Tree& t, const std::string& path, std::FILE* out) {
  uint32_t count = uint32_t(t.msgs.size() - 1);
  uint64_t roots = 0;
  for (uint32_t n = 1; n <= count; n++) roots += is_root(t.msgs[n]);
  std::string buf = path + ": " + tree_counted(count, "message") + ", " + tree_counted(roots, "thread") + "\n\n";
  MarkCounts counts;
  std::string line;
  std::vector<std::pair<uint32_t, int>> stack;  // message and its next slot to look at
  bool ok = true;
  for (uint32_t r = 1; r <= count; r++) {
    if (!is_root(t.msgs[r])) continue;
    build_line(t, r, 0, line, &counts);
    buf += line;
    stack.emplace_back(r, 0);
    while (!stack.empty()) {
      if (buf.size() >= kTreeOutputChunk) ok = tree_flush(buf, out) && ok;
      uint32_t p = stack.back().first;
      int k = stack.back().second;
      uint32_t child = 0;
      while (k < kReplySlots && !child) child = child_in_slot(t, p, k++);
      stack.back().second = k;
      if (!child) {
        stack.pop_back();
        continue;
      }
      build_line(t, child, stack.size(), line, &counts);
      buf += line;
      stack.emplace_back(child, 0);
    }
  }
  tree_append_legend(buf, count != 0, counts.n, kLegend, kMarkKinds, kLegendShapeWidth);
  ok = tree_flush(buf, out) && ok;
  return std::fflush(out) == 0 && !std::ferror(out) && ok;
}

}  // namespace

bool print_area_tree(const std::string& path, std::FILE* out, std::string* err) {
  const uint16_t type = listing_area_type(path, err);
  if (type == 0) return false;
  if (type == kJamAreaType) return print_jam_tree(path, out, err);
  AreaHandle* area = area_open(path.c_str(), kAreaOpenWord0, kSquishAreaType);
  if (!area) {
    *err = "cannot open area " + path;
    return false;
  }
  int32_t count = message_count(area);
  bool ok = count >= 0;
  if (!ok) *err = "cannot count the messages of " + path;
  Tree t;
  if (ok) ok = read_messages(area, uint32_t(count), &t, err);
  if (area_close(area) != 0 && ok) {
    *err = "cannot close area " + path;
    ok = false;
  }
  if (!ok) return false;
  index_messages(&t);
  assign_parents(&t);
  tree_break_cycles(t.msgs);
  if (!print_tree(t, path, out)) {
    *err = std::string("cannot write the thread view: ") + std::strerror(errno);
    return false;
  }
  return true;
}
