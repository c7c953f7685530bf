// An in-memory stand-in for the message-base layer (msgbase.h) with one
// area that a test describes in code. It answers every call of msgbase.h,
// fails the calls a test names, records every call made, keeps the headers
// that are written, and notes each breach of the calling protocol.
#ifndef KESTRAN_TESTS_MSGBASE_DOUBLE_H
#define KESTRAN_TESTS_MSGBASE_DOUBLE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"

// The kinds of call the double answers (one per function of msgbase.h).
enum class DoubleCall {
  api_open,
  api_close,
  area_open,
  message_count,
  area_close,
  message_open,
  message_uid,
  message_read,
  message_write,
  message_close,
  update_failure,
  area_lock,
  area_unlock,
  message_subfield,
  update_errno,
};

// One stored message, by message number.
struct DoubleMessage {
  bool present = true;   // false: message_open fails for this number
  bool updatable = true;  // what message_updatable answers
  int32_t absent_why = kUpdateRefused;  // update_failure after such a failed open (kOpenNoMessage: deleted JAM message)
  uint32_t uid = 0;      // what message_uid answers (a JAM message's number)
  MessageHeader header{};  // the 238 header bytes (JAM: the 76 at the start); message_write replaces the links
  std::string control;   // control information, copied as the real layer does (Squish)
  std::vector<std::pair<uint32_t, std::string>> subfields;  // subfields by id, in stored order (JAM)
};

// The one area of the double.
struct DoubleArea {
  std::string path;                     // area_open succeeds only for this path
  uint16_t type = kSquishAreaType;      // its format: what area_type_of answers for the path, and area_open wants
  int32_t count = 0;                    // what message_count answers (-1, 0, or any count)
  std::vector<DoubleMessage> messages;  // message m is messages[m - 1]; numbers past the end are absent
};

// One recorded call. msgn is the message number (0 for calls about no message;
// the first of the batch for area_lock), mode the open mode of the message (0
// for calls about no message; for area_lock the last message of the batch).
struct DoubleCallRecord {
  DoubleCall kind;
  uint32_t msgn = 0;
  uint32_t mode = 0;
  bool operator==(const DoubleCallRecord&) const = default;
};

// Short name of a call kind, e.g. "message_open".
const char* double_call_name(DoubleCall kind);
// Prints a record as "message_open(7, 3)" in test failure messages.
void PrintTo(const DoubleCallRecord& record, std::ostream* os);

// An area at `path` with messages 1..n, all present, uid of message m = 1000 + m,
// header bytes filled with a pattern (links 0, attribute 0x00020000 clear),
// control information empty.
DoubleArea double_make_area(const std::string& path, uint32_t n);

// A JAM area at `path` with records 1..n, all live: number of record m (its uid) = base + m - 1, the 76
// header bytes filled with a pattern (links 0, deleted bit clear), no subfields.
DoubleArea double_make_jam_area(const std::string& path, uint32_t n, uint32_t base = 1);
// Sets the MSGID (subfield 4) and REPLY (subfield 5) of message m; an empty value leaves that subfield out.
void double_set_jam_keys(DoubleArea& area, uint32_t m, const std::string& msgid, const std::string& reply);

// Replaces the double's area with `area`; forgets calls, failures and breaches.
void double_reset(const DoubleArea& area);
// Makes every later call of `kind` fail; msgn 0 = any message, mode 0 = any mode.
void double_fail(DoubleCall kind, uint32_t msgn = 0, uint32_t mode = 0);
// Has a stop signal `sig` come (run_state.h, stop_signal, as the program's handler sets it) during the first
// later call of `kind` (for message msgn; 0 = any message), when none came before.
void double_signal_at(DoubleCall kind, uint32_t msgn, int sig);
// Makes update_failure answer `why` after an update open or area_lock that failed, and update_errno `error`.
void double_set_update_failure(int32_t why, int error = 0);
// What area_type_of answers for the area's path from now on (by default the area's type).
void double_set_area_type(int32_t type);
// What a failed area_open_why tells from now on (area_open failing by double_fail, or for another path).
void double_set_open_failure(const AreaOpenFailure& why);
// The first word of the last area_open (kAreaOpenWord0 or kAreaOpenDryRun).
uint16_t double_open_word();
// Every call made since double_reset, in order.
const std::vector<DoubleCallRecord>& double_calls();
// The recorded calls of one kind (and one message, unless msgn is 0).
std::vector<DoubleCallRecord> double_calls_of(DoubleCall kind, uint32_t msgn = 0);
// The double's area as it is now (headers as last written).
const DoubleArea& double_area();
// Message m of the double's area, for a test that changes it as another program would during a run.
DoubleMessage& double_message(uint32_t m);
// Whether an area handle is open (area_open succeeded, no area_close since).
bool double_area_is_open();
// Protocol breaches seen since double_reset (wrong arguments, two messages open, ...).
const std::vector<std::string>& double_breaches();

#endif
