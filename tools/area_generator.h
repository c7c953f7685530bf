// Synthetic areas for benchmarks and large tests: one generator of
// messages (a cast of systems posting over time), written as a Squish area
// here (generate_messages) or as a JAM area (jam_generator.h).
#ifndef KESTRAN_TOOLS_AREA_GENERATOR_H
#define KESTRAN_TOOLS_AREA_GENERATOR_H

#include <cstdint>
#include <string>
#include <vector>

#include "area_writer.h"

// Settings of a generated area.
struct GeneratorSettings {
  uint32_t count = 1000;      // number of messages (or of slots, see generate_area)
  double reply_share = 0.6;   // share of messages whose REPLY names an earlier message's MSGID
  double dupe_share = 0.01;   // share of messages that repeat an earlier message's MSGID
  uint32_t seed = 1;          // the same seed gives the same area
  double purged_share = 0.02; // share of slots whose message was purged before the area was written
};

// One system of the cast that posts to the area.
struct GeneratedSystem {
  std::string address;  // e.g. "2:5020/123" or "2:5020/123.4"
  uint32_t net = 0;     // its net and node, for SEEN-BY and PATH lines
  uint32_t node = 0;
  std::string author;
  std::string origin;
  const char* program = "";
  const char* tz = "";
  bool nul_terminated = false;  // the program stores a NUL after the control information
  bool pid_first = false;       // the program puts PID before MSGID
  bool chrs = false;            // the program adds a CHRS field
};

// Seconds since 1 Jan 1980 of 1 Jan 2026 00:00:00, where the generated dates begin.
constexpr uint64_t kGeneratedStartSeconds = 16802ull * 86400;

// A slot number that names no slot: a REPLY to a message older than the area, or none.
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
// The receiver "All" instead of a system's author.
constexpr uint16_t kToAll = 0xFFFF;

// One generated message, in numbers; the writers make its strings.
struct GeneratedMessage {
  uint64_t seconds = 0;          // date written, seconds since 1 Jan 1980 00:00:00
  uint32_t slot = 0;             // its place in the area's history; slots of purged messages are skipped
  uint32_t serial = 0;           // MSGID serial
  uint32_t reply_serial = 0;     // REPLY serial (when is_reply)
  uint32_t parent_slot = kNoSlot;  // slot of the message its REPLY names; kNoSlot when older than the area
  uint16_t system = 0;           // the poster
  uint16_t reply_system = 0;     // the system of the REPLY's address
  uint16_t to = kToAll;          // the receiver: a system's author, or kToAll
  uint8_t topic = 0;
  uint8_t line_count = 0;        // 1 or 2 lines of text
  uint8_t lines[2] = {};
  bool is_reply = false;
  bool own_uid = false;          // Squish: attribute 0x00020000 and the own unique id in slot 10
};

// A generated area: the cast, the messages in slot order, and the number of slots (messages and purged ones).
struct GeneratedArea {
  std::vector<GeneratedSystem> systems;
  std::vector<GeneratedMessage> messages;
  uint32_t slots = 0;
};

// Generates the cast and the messages of `s`: s.count messages, or with `count_slots` s.count slots (the
// messages among them and the purged ones; the last slot may be a purged one). The messages of a slot count
// are those of the same settings' message count that ends there. Never fails.
GeneratedArea generate_area(const GeneratorSettings& s, bool count_slots);

// "ADDRESS serial" of message `m`'s MSGID (serial in 8 lower-case hex digits). Never fails.
std::string generated_msgid(const GeneratedArea& a, const GeneratedMessage& m);
// Its REPLY value, or "" when it is no reply. Never fails.
std::string generated_reply(const GeneratedArea& a, const GeneratedMessage& m);
// Its receiver's name ("All" or an author). Never fails.
const std::string& generated_to(const GeneratedArea& a, const GeneratedMessage& m);
// Its subject ("Re: " and the topic for a reply). Never fails.
std::string generated_subject(const GeneratedMessage& m);
// Its text: a greeting, one or two lines, a tear line and an origin line, each ended by CR. Never fails.
std::string generated_text(const GeneratedArea& a, const GeneratedMessage& m);

// Builds the Squish form of `s.count` messages with realistic control information (MSGID, REPLY, PID,
// TZUTC...); unique ids are slot + 1, so purged messages leave gaps. Never fails.
std::vector<AreaMessage> generate_messages(const GeneratorSettings& s);

#endif
