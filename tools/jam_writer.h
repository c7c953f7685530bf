// Writes a new JAM area from a list of messages: PATH.jhr (base header and
// message headers with their subfields), PATH.jdt (the texts), PATH.jdx
// (one record per message number) and PATH.jlr empty (the readers'
// last-read records: a tosser takes an area without it for missing). Used by the area tool, the tests, the
// demo and the benchmarks; KESTRAN itself never creates areas. Besides
// plain live messages it writes what other programs leave in real areas:
// deleted messages, records of messages deleted for good, and headers that
// a writer moved to the end of .jhr when they grew.
#ifndef KESTRAN_TOOLS_JAM_WRITER_H
#define KESTRAN_TOOLS_JAM_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "area_output.h"

// One subfield: its id (lo_id; hi_id is 0) and its data, stored byte for byte.
struct JamSubfieldValue {
  uint16_t id = 0;
  std::string data;
};

// What becomes of a message's index record and header.
enum class JamMessageState {
  kLive,     // a normal message
  kDeleted,  // the header has the deleted bit; its record still names it
  kPurged,   // deleted for good: the record is two 0xFFFFFFFF words and no header is written
  kMoved,    // live, but a writer moved its header: an older copy, marked deleted, stands
             // where the header would be, and the live copy follows the last header of .jhr
};

// One message to be written.
struct JamAreaMessage {
  std::vector<JamSubfieldValue> subfields;  // in the order stored
  std::string text;                         // stored in .jdt byte for byte
  uint32_t reply_to = 0;                    // initial link fields (message numbers)
  uint32_t reply_1st = 0;
  uint32_t reply_next = 0;
  uint32_t attribute = 0;                   // the deleted bit is set by kDeleted (and the moved-from copy)
  uint32_t attribute2 = 0;
  uint32_t date_written = 0;                // Unix times; 0 = 2026-03-14 12:00:00 UTC
  uint32_t date_received = 0;
  uint32_t date_processed = 0;
  uint32_t times_read = 0;
  JamMessageState state = JamMessageState::kLive;
};

// Settings of the area as a whole.
struct JamAreaSettings {
  uint32_t base_msg_num = 1;   // number of the message of record 0
  uint32_t mod_counter = 0;    // the base header's change counter
  uint32_t date_created = 0;   // Unix time; 0 = 2026-03-14 12:00:00 UTC
};

// The data of the last subfield of `m` with id `id`, or "" when it has none.
std::string jam_subfield(const JamAreaMessage& m, uint16_t id);
// The fixed header and the subfields of `m` as message number `number`, its text at `txt_offset` of .jdt, the
// deleted bit set when `deleted` (or in m.attribute): msgid_crc and reply_crc from its last MSGID and REPLY
// subfields (0xFFFFFFFF without one), txt_len its text's size, the dates defaulted as write_jam_area does.
// Never fails.
std::string encode_jam_message(const JamAreaMessage& m, uint32_t number, uint32_t txt_offset, bool deleted);
// A live message with the usual subfields: sender, receiver, subject, MSGID
// and (unless empty) REPLY, a PID, and the text.
JamAreaMessage jam_message(const std::string& from, const std::string& subject, const std::string& msgid,
                           const std::string& reply, const std::string& text = "");

// Writes PATH.jhr, PATH.jdt, PATH.jdx and an empty PATH.jlr for `messages` (message i + 1 is record i,
// number base_msg_num + i) under temporary names, then moves them into place (area_output.h): under kKeep
// nothing is written where a file of a JAM area is, and never where one of a Squish area is. Each header's
// msgid_crc and reply_crc are the CRCs of its last MSGID and REPLY subfields (0xFFFFFFFF without one), its
// message_number its record's number; the base header's active_msgs counts the messages that are not
// deleted. Returns true, or false with `err` set (a file in the way, an area that would not fit 32-bit
// offsets or numbers, a file that cannot be written).
bool write_jam_area(const std::string& path, const std::vector<JamAreaMessage>& messages,
                    const JamAreaSettings& settings, std::string* err, ExistingArea existing = ExistingArea::kKeep);

#endif
