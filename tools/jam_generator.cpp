// The JAM form of generated areas. The messages come from generate_area;
// everything that only JAM has is drawn from a second pseudo-random source
// of the same seed, so the messages stay those of the Squish form:
//   - each system's writing program stores the subfields in one of four
//     orders (MSGID and REPLY first in one of them, late in the others),
//     with the sender's address, a receiver's address in one of them, the
//     names, subject, PID, a CHRS kludge, TZUTC, SEEN-BY and PATH;
//   - records of purged slots name no message (two 0xFFFFFFFF words);
//   - some headers are deleted, some moved to the end of .jhr by a writer;
//   - some replies carry the reply_to link that a reader set, and a few
//     messages a reply_to that names another message.
#include "jam_generator.h"

#include <string>

#include "area_generator_random.h"
#include "msgbase/jam_format.h"

namespace {

// Seconds from 1 Jan 1970 (Unix time) to 1 Jan 1980 (the generator's dates).
constexpr uint64_t kUnixAt1980 = 315532800;
// Longest delay in seconds between writing and receiving a message.
constexpr uint32_t kMaxTransitSeconds = 3600;
// The uplink that every generated message passed through, in SEEN-BY and PATH.
const char kSeenByTail[] = " 5020/52 1000";
const char kPathTail[] = " 5020/52";
// Mixed into the seed so that the JAM source differs from the generator's.
constexpr uint64_t kJamSeedMix = 0x6A616D31ull << 32;

// The subfields a writing program may store, in the order of a layout.
enum Field : uint8_t { kOAddr, kDAddr, kSender, kReceiver, kSubject, kMsgid, kReply, kPid, kChrs, kTzutc, kSeenBy, kPath };

// Subfield orders of the writing programs. Each system uses one; REPLY and the receiver's address
// appear only in replies, CHRS only for the systems that write it.
constexpr std::size_t kLayoutFields = 12;
constexpr Field kLayouts[][kLayoutFields] = {
    {kOAddr, kSender, kReceiver, kSubject, kMsgid, kReply, kPid, kChrs, kTzutc, kSeenBy, kPath, kDAddr},
    {kSender, kReceiver, kSubject, kOAddr, kDAddr, kPid, kMsgid, kReply, kTzutc, kChrs, kSeenBy, kPath},
    {kMsgid, kReply, kOAddr, kSender, kReceiver, kSubject, kPid, kTzutc, kChrs, kPath, kSeenBy, kDAddr},
    {kSubject, kReply, kMsgid, kSender, kOAddr, kReceiver, kTzutc, kPid, kSeenBy, kPath, kChrs, kDAddr},
};
// Layout 1 is the one that writes the receiver's address.
constexpr std::size_t kLayoutWithDAddr = 1;
// Out of 20 systems: 8 use layout 0, 5 layout 1, 4 layout 2, 3 layout 3.
constexpr uint32_t kLayoutCut[] = {8, 13, 17, 20};

// What the JAM form keeps per system.
struct JamSystem {
  uint8_t layout;
  std::string seen_by;
  std::string path;
};

std::vector<JamSystem> jam_systems(const GeneratedArea& a, Rng& r) {
  std::vector<JamSystem> out;
  out.reserve(a.systems.size());
  for (const GeneratedSystem& s : a.systems) {
    JamSystem j;
    const uint32_t pick = below(r, kLayoutCut[3]);
    j.layout = 0;
    while (pick >= kLayoutCut[j.layout]) j.layout++;
    const std::string node = std::to_string(s.net) + "/" + std::to_string(s.node);
    j.seen_by = node + kSeenByTail;
    j.path = node + kPathTail;
    out.push_back(std::move(j));
  }
  return out;
}

// The subfields of message `m` in its system's order.
std::vector<JamSubfieldValue> subfields_of(const GeneratedArea& a, const JamSystem& js, const GeneratedMessage& m) {
  const GeneratedSystem& me = a.systems[m.system];
  std::vector<JamSubfieldValue> out;
  out.reserve(kLayoutFields);
  for (Field f : kLayouts[js.layout]) {
    switch (f) {
      case kOAddr: out.push_back({kJamSubOAddress, me.address}); break;
      case kDAddr:
        if (m.is_reply && js.layout == kLayoutWithDAddr)
          out.push_back({kJamSubDAddress, a.systems[m.reply_system].address});
        break;
      case kSender: out.push_back({kJamSubSenderName, me.author}); break;
      case kReceiver: out.push_back({kJamSubReceiverName, generated_to(a, m)}); break;
      case kSubject: out.push_back({kJamSubSubject, generated_subject(m)}); break;
      case kMsgid: out.push_back({kJamSubMsgid, generated_msgid(a, m)}); break;
      case kReply:
        if (m.is_reply) out.push_back({kJamSubReplyId, generated_reply(a, m)});
        break;
      case kPid: out.push_back({kJamSubPid, me.program}); break;
      case kChrs:
        if (me.chrs) out.push_back({kJamSubUnknownKludge, "CHRS: CP866 2"});
        break;
      case kTzutc: out.push_back({kJamSubTzutc, me.tz}); break;
      case kSeenBy: out.push_back({kJamSubSeenBy, js.seen_by}); break;
      case kPath: out.push_back({kJamSubPath, js.path}); break;
    }
  }
  return out;
}

// The message number of record `record`, or a number no record has when that passes 4294967295.
uint32_t number_of(uint32_t base, uint64_t record) {
  const uint64_t n = base + record;
  return n > 0xFFFFFFFFull ? base - 1 : uint32_t(n);
}

}  // namespace

JamGeneratedArea generate_jam_area(const GeneratorSettings& s, const JamGeneratorSettings& j) {
  const GeneratedArea area = generate_area(s, true);
  Rng r{kJamSeedMix ^ s.seed};
  const std::vector<JamSystem> systems = jam_systems(area, r);
  JamGeneratedArea out;
  out.settings.base_msg_num = j.base_msg_num;
  out.settings.date_created = uint32_t(kUnixAt1980 + kGeneratedStartSeconds);
  out.messages.resize(area.slots);
  for (JamAreaMessage& m : out.messages) m.state = JamMessageState::kPurged;
  uint32_t changes = area.slots;  // every message added, deleted or moved changed the area once
  for (const GeneratedMessage& g : area.messages) {
    JamAreaMessage& m = out.messages[g.slot];
    m.state = JamMessageState::kLive;
    m.subfields = subfields_of(area, systems[g.system], g);
    m.text = generated_text(area, g);
    m.date_written = uint32_t(kUnixAt1980 + g.seconds);
    m.date_received = m.date_written + 1 + below(r, kMaxTransitSeconds);
    m.date_processed = m.date_received;
    if (chance(r, j.deleted_share)) {
      m.state = JamMessageState::kDeleted;
      changes++;
    } else if (chance(r, j.moved_share)) {
      m.state = JamMessageState::kMoved;
      changes++;
    }
    if (chance(r, j.mislinked_share)) {
      // Another record before this one, or one past the last when that would be the parent or itself.
      uint32_t other = below(r, g.slot + 1);
      if (other == g.slot || other == g.parent_slot) other = area.slots;
      m.reply_to = number_of(j.base_msg_num, other);
    } else if (g.parent_slot != kNoSlot && chance(r, j.linked_share)) {
      m.reply_to = number_of(j.base_msg_num, g.parent_slot);
    }
  }
  out.settings.mod_counter = changes;
  return out;
}
