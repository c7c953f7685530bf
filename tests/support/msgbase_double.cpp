/*
 * Stands in for the message base layer in tests, answering its calls from one area held in memory.
 * Most calls are logged through record, which also applies the rules that make a chosen call fail
 * or set stop_signal. Misuse of the interface is collected as breaches for the test to read
 * afterwards, and often the call still goes on. All of this sits in one shared DoubleState that
 * double_reset replaces, so a test resets first and adds its rules after that. The calls expected
 * then are area open, optionally a batch lock, one message at a time, and area close.
 */
#include "support/msgbase_double.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "msgbase/byte_order.h"
#include "msgbase/jam_links.h"
#include "msgbase/squish_links.h"
#include "run/run_state.h"

// The handles the double gives out. They live until the next double_reset,
// so that a handle used after its close is still memory the double can look
// at; it is then reported as a breach instead of being dereferenced blindly.
struct AreaHandle {
  bool open = true;
};

// Keeps the number and mode given at the open, since later calls get only the handle and are
// logged and judged by these two.
struct MessageHandle {
  uint32_t msgn = 0;
  uint16_t mode = 0;
  bool open = true;
};

namespace {

// A 0 in `msgn` or `mode` matches any value. `mode` is compared with the third value of the call
// record, which is the last message for area_lock and the subfield id for message_subfield.
struct FailRule {
  DoubleCall kind;
  uint32_t msgn;
  uint32_t mode;
};

// As in FailRule, `msgn` 0 matches any message; there is no mode to narrow it.
struct SignalRule {
  DoubleCall kind;
  uint32_t msgn;
  int sig;
};

// open_area and open_message point at handles owned by the two vectors. The vectors hold pointers,
// so their growth does not move a handle already given out.
struct DoubleState {
  DoubleArea area;
  std::vector<DoubleCallRecord> calls;
  std::vector<FailRule> fails;
  std::vector<SignalRule> signals;
  std::vector<std::string> breaches;
  std::vector<std::unique_ptr<AreaHandle>> area_handles;
  std::vector<std::unique_ptr<MessageHandle>> message_handles;
  AreaHandle* open_area = nullptr;
  MessageHandle* open_message = nullptr;
  int32_t update_failure_reason = kUpdateRefused;  // answered after a failed update open
  int update_errno_reason = 0;                     // update_errno with update_failure_reason
  // Set anew by every message_open that gets past its handle, range and open-message checks, and
  // by area_lock, so it speaks of the latest attempt only.
  int32_t update_failure = kUpdateRefused;         // what update_failure answers now
  int32_t area_type = -2;                          // what area_type_of answers for the path; -2: the area's type
  AreaOpenFailure open_failure;                    // what a failed area_open_why says
  uint16_t open_word = kAreaOpenWord0;             // word0 of the last area_open
  bool batch_held = false;                         // area_lock holds the lock
  uint32_t batch_first = 0;                        // messages of the held batch
  uint32_t batch_last = 0;
};

// Built on first use and kept until the program ends, so what one test leaves behind is seen by
// the next unless it calls double_reset.
DoubleState& state() {
  static DoubleState s;
  return s;
}

void breach(const std::string& what) { state().breaches.push_back(what); }

// Records the call; returns true when a failure rule covers it.
bool record(DoubleCall kind, uint32_t msgn, uint32_t mode) {
  // The call is logged before any rule is looked at, so calls that are made to fail appear in the
  // log too.
  DoubleState& s = state();
  s.calls.push_back({kind, msgn, mode});
  for (const SignalRule& r : s.signals) {
    // A stop signal already set is kept; when several rules match, the one added first decides.
    if (r.kind == kind && (r.msgn == 0 || r.msgn == msgn) && stop_signal == 0) stop_signal = r.sig;
  }
  for (const FailRule& r : s.fails) {
    // Rules are not used up: a rule for message_open with msgn 0 and mode kOpenUpdate fails every
    // update open until the next reset.
    if (r.kind == kind && (r.msgn == 0 || r.msgn == msgn) && (r.mode == 0 || r.mode == mode)) return true;
  }
  return false;
}

// True when `area` is the handle of the open area; notes a breach otherwise.
bool check_area(const AreaHandle* area, const char* call) {
  // Only the pointer is compared, so a stale handle is not read. Closed handles stay allocated
  // until the reset, so a new handle cannot get the address of an old one and pass for it.
  if (area && area == state().open_area) return true;
  breach(std::string(call) + ": not the open area handle");
  return false;
}

// True when `msg` is the handle of the open message; notes a breach otherwise.
bool check_message(const MessageHandle* msg, const char* call) {
  if (msg && msg == state().open_message) return true;
  breach(std::string(call) + ": not the open message handle");
  return false;
}

// Message m of the area, or null when the number holds no stored message.
DoubleMessage* stored(uint32_t m) {
  // Goes by the messages held, not by `count`, which a test can set to something else.
  DoubleArea& a = state().area;
  if (m == 0 || m > a.messages.size()) return nullptr;
  return &a.messages[m - 1];
}

}  // namespace

const char* double_call_name(DoubleCall kind) {
  switch (kind) {
    case DoubleCall::api_open: return "api_open";
    case DoubleCall::api_close: return "api_close";
    case DoubleCall::area_open: return "area_open";
    case DoubleCall::message_count: return "message_count";
    case DoubleCall::area_close: return "area_close";
    case DoubleCall::message_open: return "message_open";
    case DoubleCall::message_uid: return "message_uid";
    case DoubleCall::message_read: return "message_read";
    case DoubleCall::message_write: return "message_write";
    case DoubleCall::message_close: return "message_close";
    case DoubleCall::update_failure: return "update_failure";
    case DoubleCall::area_lock: return "area_lock";
    case DoubleCall::area_unlock: return "area_unlock";
    case DoubleCall::message_subfield: return "message_subfield";
    case DoubleCall::update_errno: return "update_errno";
  }
  return "?";
}

void PrintTo(const DoubleCallRecord& record, std::ostream* os) {
  *os << double_call_name(record.kind) << "(" << record.msgn << ", " << record.mode << ")";
}

// Message ids start at 1001, so that a message number used in place of an id shows up.
DoubleArea double_make_area(const std::string& path, uint32_t n) {
  DoubleArea a;
  a.path = path;
  a.count = int32_t(n);
  a.messages.resize(n);
  for (uint32_t m = 1; m <= n; ++m) {
    DoubleMessage& msg = a.messages[m - 1];
    msg.uid = 1000 + m;
    // The pattern differs by byte and by message, so a misplaced write is visible: byte 3 of
    // message 2 is 3 * 7 + 2 = 23.
    for (std::size_t i = 0; i < kHeaderSize; ++i) msg.header.bytes[i] = uint8_t(i * 7 + m);
    // Must follow the pattern, which may set this bit by chance; with it set, message_write would
    // leave the last reply slot unwritten.
    put_le32(msg.header.bytes, 0, header_attr(msg.header) & ~kAttrUidValid);
    set_header_replyto(msg.header, 0);
    for (int k = 0; k < kReplySlots; ++k) set_header_reply(msg.header, k, 0);
  }
  return a;
}

DoubleArea double_make_jam_area(const std::string& path, uint32_t n, uint32_t base) {
  DoubleArea a;
  a.path = path;
  a.type = kJamAreaType;
  a.count = int32_t(n);
  a.messages.resize(n);
  for (uint32_t m = 1; m <= n; ++m) {
    DoubleMessage& msg = a.messages[m - 1];
    // Ids run on from `base`: with base 10, message 3 gets 12.
    msg.uid = base + m - 1;
    for (std::size_t i = 0; i < kJamHeaderSize; ++i) msg.header.bytes[i] = uint8_t(i * 5 + m);
    // Clears the top bit of the attribute word, the deleted mark, which the pattern may have set.
    put_le32(msg.header.bytes, 52, get_le32(msg.header.bytes, 52) & 0x7FFFFFFFu);
    set_jam_reply_to(msg.header, 0);
    set_jam_reply_1st(msg.header, 0);
    set_jam_reply_next(msg.header, 0);
  }
  return a;
}

// `m` counts from 1 and must be in the area. Earlier values of the two keys are replaced, other
// subfields stay, and an empty string leaves its key out.
void double_set_jam_keys(DoubleArea& area, uint32_t m, const std::string& msgid, const std::string& reply) {
  auto& sf = area.messages[m - 1].subfields;
  std::erase_if(sf, [](const auto& f) { return f.first == kJamMsgidSubfield || f.first == kJamReplySubfield; });
  if (!msgid.empty()) sf.emplace_back(kJamMsgidSubfield, msgid);
  if (!reply.empty()) sf.emplace_back(kJamReplySubfield, reply);
}

// Frees every handle given out so far, so none may be used after this. Rules, calls and breaches
// go as well; the area is copied.
void double_reset(const DoubleArea& area) {
  DoubleState& s = state();
  s = DoubleState{};
  s.area = area;
}

void double_fail(DoubleCall kind, uint32_t msgn, uint32_t mode) { state().fails.push_back({kind, msgn, mode}); }

void double_signal_at(DoubleCall kind, uint32_t msgn, int sig) { state().signals.push_back({kind, msgn, sig}); }

// `why` is reported after an update open or an area_lock that a failure rule stopped. `error`
// shows through update_errno only when `why` is kUpdateNoLocks.
void double_set_update_failure(int32_t why, int error) {
  state().update_failure_reason = why;
  state().update_errno_reason = error;
}

void double_set_open_failure(const AreaOpenFailure& why) { state().open_failure = why; }

void double_set_area_type(int32_t type) { state().area_type = type; }

uint16_t double_open_word() { return state().open_word; }

// Refers to the live log: later calls extend it and a reset empties it. double_calls_of returns a
// copy instead.
const std::vector<DoubleCallRecord>& double_calls() { return state().calls; }

std::vector<DoubleCallRecord> double_calls_of(DoubleCall kind, uint32_t msgn) {
  std::vector<DoubleCallRecord> out;
  for (const DoubleCallRecord& r : state().calls) {
    if (r.kind == kind && (msgn == 0 || r.msgn == msgn)) out.push_back(r);
  }
  return out;
}

const DoubleArea& double_area() { return state().area; }

// Gives the stored message itself, so a test can change it between calls. `m` must be from 1 to
// the number of messages; it is not checked here.
DoubleMessage& double_message(uint32_t m) { return state().area.messages[m - 1]; }

bool double_area_is_open() { return state().open_area != nullptr; }

const std::vector<std::string>& double_breaches() { return state().breaches; }

// --- msgbase.h -------------------------------------------------------------

int16_t api_open(const ApiInit* init) {
  const bool fail = record(DoubleCall::api_open, 0, 0);
  const uint16_t* want = kDefaultApiInit.words;
  // A null or wrong record is only noted; the result depends on the failure rules alone.
  if (!init || init->words[0] != want[0] || init->words[1] != want[1] || init->words[2] != want[2]) {
    breach("api_open: record is not 0, 2, 0");
  }
  return fail ? -1 : 0;
}

int16_t api_close() { return record(DoubleCall::api_close, 0, 0) ? -1 : 0; }

// Not recorded among the calls: it names no area handle, and every area
// pass asks it first.
int32_t area_type_of(const char* path) {
  const DoubleState& s = state();
  // Only the path of the area set by double_reset is known; other paths get 0, even when a type
  // was set by double_set_area_type.
  if (!path || s.area.path != path) return 0;
  return s.area_type == -2 ? s.area.type : s.area_type;
}

AreaHandle* area_open(const char* path, uint16_t word0, uint16_t type) {
  return area_open_why(path, word0, type, nullptr);
}

AreaHandle* area_open_why(const char* path, uint16_t word0, uint16_t type, AreaOpenFailure* why) {
  DoubleState& s = state();
  // Filled before the outcome is known, so it is written on a successful open as well.
  if (why) {
    *why = s.open_failure;
    if (why->why == kAreaOpenFailed && why->error == 0) {
      // A failed open without a failure of its own to tell: a read error of the main file.
      why->error = EIO;
      std::strcpy(why->file, type == kJamAreaType ? ".jhr" : ".sqd");
    }
  }
  const bool fail = record(DoubleCall::area_open, 0, 0);
  if ((word0 != kAreaOpenWord0 && word0 != kAreaOpenDryRun) || type != s.area.type) {
    breach("area_open: words are not 0 or 1, and the area's type");
  }
  s.open_word = word0;
  // Comes before the failure rule is applied: a second open is noted as a breach even when it was
  // due to fail.
  if (s.open_area) {
    breach("area_open: another area is open");
    return nullptr;
  }
  if (fail || !path || s.area.path != path) return nullptr;
  s.area_handles.push_back(std::make_unique<AreaHandle>());
  s.open_area = s.area_handles.back().get();
  return s.open_area;
}

int32_t message_count(const AreaHandle* area) {
  const bool fail = record(DoubleCall::message_count, 0, 0);
  if (!check_area(area, "message_count")) return -1;
  // Gives `count` as the test set it, which need not match the number of messages held.
  return fail ? -1 : state().area.count;
}

int16_t area_close(AreaHandle* area) {
  DoubleState& s = state();
  const bool fail = record(DoubleCall::area_close, 0, 0);
  if (!check_area(area, "area_close")) return 1;
  // Neither breach stops the close.
  if (s.open_message) breach("area_close: a message is still open");
  if (s.batch_held) breach("area_close: a batch still holds the lock");
  // A close gives the handle up whether or not it reports success.
  area->open = false;
  s.open_area = nullptr;
  return fail ? 1 : 0;
}

MessageHandle* message_open(AreaHandle* area, uint16_t mode, uint32_t n) {
  DoubleState& s = state();
  const bool fail = record(DoubleCall::message_open, n, mode);
  if (!check_area(area, "message_open")) return nullptr;
  if (mode != kOpenRead && mode != kOpenReread && mode != kOpenUpdate) breach("message_open: mode is not 1, 2 or 3");
  // The -1 must be tested before the cast, which would turn it into 4294967295 and let any number
  // through.
  if (n == 0 || s.area.count == -1 || n > uint32_t(s.area.count)) {
    breach("message_open: message number " + std::to_string(n) + " out of range");
    return nullptr;
  }
  if (s.open_message) {
    breach("message_open: message " + std::to_string(s.open_message->msgn) + " is still open");
    return nullptr;
  }
  // Applies to update opens only; reads outside the batch are allowed. The open still goes on
  // after the breach.
  if (mode == kOpenUpdate && s.batch_held && (n < s.batch_first || n > s.batch_last)) {
    breach("message_open: message " + std::to_string(n) + " is outside the held batch");
  }
  const DoubleMessage* msg = stored(n);
  // Cleared on each attempt so that the reason for an earlier failure does not outlive it.
  s.update_failure = kUpdateRefused;
  if (fail || !msg || !msg->present) {
    if (mode == kOpenUpdate && fail) s.update_failure = s.update_failure_reason;
    // A message that is held but not present gives its own reason, whatever the mode; a failure
    // rule takes precedence over it.
    if (!fail && msg) s.update_failure = msg->absent_why;
    return nullptr;
  }
  s.message_handles.push_back(std::make_unique<MessageHandle>(MessageHandle{n, mode, true}));
  s.open_message = s.message_handles.back().get();
  return s.open_message;
}

uint32_t message_uid(const AreaHandle* area, uint32_t n) {
  const bool fail = record(DoubleCall::message_uid, n, 0);
  if (!check_area(area, "message_uid")) return 0;
  const DoubleMessage* msg = stored(n);
  if (fail || !msg) return 0;
  return msg->uid;
}

int32_t message_read(MessageHandle* msg, MessageHeader* header, uint32_t offset, uint32_t text_len,
                     char* text, uint32_t ctrl_len, char* ctrl) {
  // The handle is compared before it is read; a foreign or closed one is logged as message 0, mode
  // 0.
  const bool known = msg && msg == state().open_message;
  const bool fail = record(DoubleCall::message_read, known ? msg->msgn : 0, known ? msg->mode : 0);
  if (!check_message(msg, "message_read")) return 1;
  if (!header || offset != 0 || text_len != 0 || text) breach("message_read: header or text arguments");
  const bool jam = state().area.type == kJamAreaType;
  if (!jam && msg->mode != kOpenUpdate && (ctrl_len != kControlBufferSize || !ctrl)) {
    breach("message_read: a scan read must pass the 2048-byte control buffer");
  }
  if (jam && (ctrl_len != 0 || ctrl)) breach("message_read: a JAM message has no control information to read");
  if (msg->mode == kOpenUpdate && (ctrl_len != 0 || ctrl)) {
    breach("message_read: a re-read for update must pass no control buffer");
  }
  if (!header) return 1;
  if (fail) {
    // A failed read may leave anything behind; fill both buffers with
    // plausible rubbish so that a caller that uses them is caught.
    std::memset(header->bytes, 0xA5, kHeaderSize);
    if (ctrl && ctrl_len > 0) {
      static const char rubbish[] = "\x01MSGID: rubbish\x01REPLY: rubbish";
      const std::size_t len = std::min<std::size_t>(sizeof rubbish - 1, ctrl_len - 1);
      std::memcpy(ctrl, rubbish, len);
      ctrl[len] = '\0';
    }
    return 1;
  }
  // Not null here, as message_open gives out handles for held messages only.
  const DoubleMessage* stored_msg = stored(msg->msgn);
  *header = stored_msg->header;
  if (ctrl && ctrl_len > 0) {
    // Cut to leave room for the ending zero: 3000 bytes of control information in a 2048-byte
    // buffer give 2047 bytes and the zero.
    const std::size_t len = std::min<std::size_t>(stored_msg->control.size(), ctrl_len - 1);
    std::memcpy(ctrl, stored_msg->control.data(), len);
    ctrl[len] = '\0';
  }
  return 0;
}

int16_t message_write(MessageHandle* msg, uint16_t append, const MessageHeader* header, const char* text,
                      uint32_t text_len, uint32_t total_len, uint32_t ctrl_len, const char* ctrl) {
  const bool known = msg && msg == state().open_message;
  const bool fail = record(DoubleCall::message_write, known ? msg->msgn : 0, known ? msg->mode : 0);
  if (!check_message(msg, "message_write")) return 1;
  if (msg->mode != kOpenUpdate) {
    breach("message_write: message " + std::to_string(msg->msgn) + " is not open for update");
    return 1;
  }
  if (append != 0 || !header || text || text_len != 0 || total_len != 0 || ctrl_len != 0 || ctrl) {
    breach("message_write: only the header may be written");
    return 1;
  }
  // The stored header itself, so the checks below compare with what is stored now and the copies
  // at the end change it in place.
  MessageHeader& kept = stored(msg->msgn)->header;
  if (state().area.type == kJamAreaType) {
    // As the JAM layer does: bytes 24..35 alone.
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
      if ((i < kJamReplyToOffset || i >= kJamReplyNextOffset + 4) && header->bytes[i] != kept.bytes[i]) {
        breach("message_write: byte " + std::to_string(i) + " outside the JAM link fields changed");
        return 1;
      }
    }
    // After the check, so a changed byte is reported even by a write due to fail; before the copy,
    // so a failed write changes nothing.
    if (fail) return 1;
    std::memcpy(kept.bytes + kJamReplyToOffset, header->bytes + kJamReplyToOffset, 12);
    return 0;
  }
  // As the layer does: only the link bytes are written, and with the own-id
  // attribute the tenth field keeps its stored value. A caller that changed
  // any other byte of the header it re-read has broken the protocol.
  const std::size_t links_end =
      kRepliesOffset + 4 * std::size_t((header_attr(kept) & kAttrUidValid) ? kReplySlots - 1 : kReplySlots);
  for (std::size_t i = 0; i < kHeaderSize; ++i) {
    // The check passes over all reply slots whatever the attribute says: a change in the last slot
    // is no breach, but with the own-id attribute it is not stored.
    if ((i < kReplyToOffset || i >= kRepliesOffset + 4 * std::size_t(kReplySlots)) &&
        header->bytes[i] != kept.bytes[i]) {
      breach("message_write: byte " + std::to_string(i) + " outside the link fields changed");
      return 1;
    }
  }
  if (fail) return 1;
  // links_end goes by the stored attribute, not by the one the caller passes in.
  std::memcpy(kept.bytes + kReplyToOffset, header->bytes + kReplyToOffset, links_end - kReplyToOffset);
  return 0;
}

int16_t message_close(MessageHandle* msg) {
  DoubleState& s = state();
  const bool known = msg && msg == s.open_message;
  const bool fail = record(DoubleCall::message_close, known ? msg->msgn : 0, known ? msg->mode : 0);
  if (!check_message(msg, "message_close")) return -1;
  // A close gives the handle up whether or not it reports success.
  msg->open = false;
  s.open_message = nullptr;
  return fail ? -1 : 0;
}

int32_t message_subfield(MessageHandle* msg, uint32_t id, char* buf, uint32_t len) {
  const bool known = msg && msg == state().open_message;
  const bool fail = record(DoubleCall::message_subfield, known ? msg->msgn : 0, id);
  // Done before any check, so that on failure the caller finds an empty string and not old
  // contents.
  if (len > 0 && buf) buf[0] = '\0';
  if (!check_message(msg, "message_subfield")) return -1;
  if (state().area.type != kJamAreaType) {
    breach("message_subfield: the area is no JAM area");
    return -1;
  }
  // A length of 0 allows a null buffer, which lets a caller ask for the size alone.
  if (fail || (len > 0 && !buf)) return -1;
  const std::string* data = nullptr;
  for (const auto& [sf_id, value] : stored(msg->msgn)->subfields) {
    // The loop runs to the end, so the last subfield with this id wins.
    if (sf_id == id) data = &value;
  }
  if (!data) return -1;
  if (len > 0) {
    const std::size_t n = std::min<std::size_t>(data->size(), len - 1);
    std::memcpy(buf, data->data(), n);
    buf[n] = '\0';
  }
  // The full size, even when the copy was cut: 100 bytes read with len 20 put 19 bytes and a zero
  // in the buffer and return 100.
  return int32_t(data->size());
}

int update_errno(const AreaHandle* area) {
  // The result is ignored: a failure rule has no effect here, but the call is logged and signal
  // rules still act.
  record(DoubleCall::update_errno, 0, 0);
  if (!check_area(area, "update_errno")) return 0;
  return state().update_failure == kUpdateNoLocks ? state().update_errno_reason : 0;
}

// area_lock here answers at once and does not wait, so there is nothing to interrupt.
void area_lock_interrupt() {}

// Not recorded among the calls: write-back asks it of every changed message
// before its first update.
int32_t message_updatable(AreaHandle* area, uint32_t n) {
  if (!check_area(area, "message_updatable")) return 0;
  const DoubleMessage* msg = stored(n);
  return msg && msg->updatable ? 1 : 0;
}

int32_t update_failure(const AreaHandle* area) {
  record(DoubleCall::update_failure, 0, 0);
  if (!check_area(area, "update_failure")) return kUpdateRefused;
  return state().update_failure;
}

int16_t area_lock(AreaHandle* area, uint32_t first, uint32_t last) {
  DoubleState& s = state();
  // The range goes into the log as msgn and mode, so a failure rule can pick a batch by its first
  // and last message.
  const bool fail = record(DoubleCall::area_lock, first, last);
  if (!check_area(area, "area_lock")) return -1;
  if (s.batch_held) breach("area_lock: a batch already holds the lock");
  if (s.open_message) breach("area_lock: a message is open");
  if (first == 0 || first > last || s.area.count < 0 || last > uint32_t(s.area.count)) {
    breach("area_lock: bad range " + std::to_string(first) + ".." + std::to_string(last));
  }
  s.update_failure = kUpdateRefused;
  // A failed lock leaves the batch fields alone, so updates are not held to a range that was not
  // locked.
  if (fail) {
    s.update_failure = s.update_failure_reason;
    return -1;
  }
  s.batch_held = true;
  s.batch_first = first;
  s.batch_last = last;
  return 0;
}

int16_t area_unlock(AreaHandle* area) {
  DoubleState& s = state();
  const bool fail = record(DoubleCall::area_unlock, 0, 0);
  if (!check_area(area, "area_unlock")) return -1;
  if (!s.batch_held) breach("area_unlock: no batch holds the lock");
  if (s.open_message) breach("area_unlock: a message is open");
  // Given up even when the call is made to fail, as with the closes.
  s.batch_held = false;
  return fail ? -1 : 0;
}
