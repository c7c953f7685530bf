// Synthetic echomail areas. A fixed cast of systems (address, author, writing
// program) posts messages over time; a share of them answer earlier ones
// (mostly recent ones), a share arrive twice, and a few earlier messages have
// been purged, so replies to them and to messages older than the area name
// MSGIDs that are not in the area. The pseudo-random source is a small
// splitmix64 of our own, so the same seed gives the same bytes everywhere.
// The messages are made as numbers first (GeneratedMessage); the Squish and
// the JAM writers each turn them into their own records, so that both
// formats get the same messages from the same seed.
#include "area_generator.h"

#include <string>

#include "area_generator_random.h"
#include "dos_date.h"

namespace {

// Number of systems that post to the area.
constexpr uint32_t kSystems = 240;
// Share of replies that answer a message older than the area.
constexpr double kOlderShare = 0.03;
// Share of replies (and dupes) that pick among the last kRecent messages.
constexpr double kRecentShare = 0.8;
constexpr uint32_t kRecent = 50;
// Slot numbers standing for messages older than the area; far above any real slot.
constexpr uint32_t kOlderSlots = 0xF0000000u;
// Attribute bits of messages written on this system.
constexpr uint32_t kAttrLocal = 0x0100;
constexpr uint32_t kAttrScanned = 0x00010000;

// A bijective 32-bit mix, so distinct slots get distinct MSGID serials.
uint32_t mix32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

const char* const kFirstNames[] = {"Alexey", "Boris",  "Carla",  "Dmitry", "Elena",  "Frank",  "Galina", "Hans",
                                   "Irina",  "Jan",    "Kirill", "Ludmila", "Mikhail", "Natalia", "Oleg",  "Pavel",
                                   "Roman",  "Sergey", "Tatiana", "Uwe",   "Viktor", "Wim",    "Yuri",   "Zoya"};
const char* const kLastNames[] = {"Ivanov",  "Petrova", "Smirnov", "Kuznetsov", "Popova", "Vasiliev", "Sokolov",
                                  "Mikhailova", "Novikov", "Fedorov", "Morozova", "Volkov", "Alekseev", "Lebedeva",
                                  "Semenov", "Egorov",  "Pavlova", "Kozlov",  "Stepanov", "Nikolaeva", "Orlov",
                                  "Andreev", "Makarova", "Zakharov", "de Vries", "Jansen", "Schmidt", "Becker"};
const char* const kTopics[] = {"Modem init strings",     "Nodelist segment update", "Tosser setup question",
                               "Best editor for DOS",    "Echo rules reminder",     "Power supply noise",
                               "Old hard disks",         "Weekend meeting",         "Binkp over IPv6",
                               "Packet password errors", "Moderator election",      "Lost netmail",
                               "Compiling on Linux",     "Amiga still alive",       "Routing for zone 2",
                               "Dupes in the echo",      "New point here",          "Backup strategies",
                               "Favourite BBS door",     "Time zone kludges",       "Keyboard layouts",
                               "Retro computing fair",   "Mailer crashes at night", "Echomail statistics"};
const char* const kLines[] = {"I have the same problem here since last week.",
                              "Try a lower speed first and see if it helps.",
                              "Thanks, that worked for me.",
                              "Does anybody still run this on real hardware?",
                              "The new version is on my file area.",
                              "Please keep quoting to a minimum.",
                              "It depends on the settings of your uplink.",
                              "I will check it tonight and report back.",
                              "No idea, sorry.",
                              "See the FAQ posted on the first of the month."};
const char* const kStations[] = {"Quiet Harbour", "Night Owl", "Red Brick", "Blue Moon", "Old Mill", "North Star",
                                 "Green Valley", "Iron Bridge", "Silver Lake", "Stone Tower", "Windmill", "Lighthouse"};
const char* const kPrograms[] = {"Quillmail 2.10", "Heron/LNX 0.9.4", "Nightjar 1.07", "Brassreader 3.2",
                                 "Ferrowrite/W32 1.0", "Tern/2 1.21"};
const char* const kTimeZones[] = {"0100", "0200", "0300", "0000", "-0500", "0100", "0200", "0100"};

// Number of entries of a fixed table.
template <typename T, std::size_t N>
constexpr uint32_t count_of(T (&)[N]) {
  return uint32_t(N);
}

// What later messages need to know of a message slot, whether it is in the area or was purged.
struct Slot {
  uint32_t system;
  uint32_t serial;   // MSGID serial
  uint32_t topic;    // index into kTopics
};

// Builds the cast of posting systems.
std::vector<GeneratedSystem> make_systems(Rng& r) {
  static const uint16_t kNets[] = {5020, 5020, 5020, 5030, 5010, 450, 4500, 5080};
  std::vector<GeneratedSystem> systems;
  systems.reserve(kSystems);
  for (uint32_t i = 0; i < kSystems; i++) {
    GeneratedSystem s;
    uint32_t zone = chance(r, 0.9) ? 2 : 1 + 2 * below(r, 2);
    s.net = zone == 2 ? kNets[below(r, count_of(kNets))] : 100 + below(r, 300);
    s.node = 1 + below(r, 9999);
    s.address = std::to_string(zone) + ":" + std::to_string(s.net) + "/" + std::to_string(s.node);
    if (chance(r, 0.3)) s.address += "." + std::to_string(1 + below(r, 99));
    s.author = std::string(kFirstNames[below(r, count_of(kFirstNames))]) + " " +
               kLastNames[below(r, count_of(kLastNames))];
    s.origin = std::string(kStations[below(r, count_of(kStations))]) + " BBS";
    s.program = kPrograms[below(r, count_of(kPrograms))];
    s.tz = kTimeZones[below(r, count_of(kTimeZones))];
    s.nul_terminated = chance(r, 0.5);
    s.pid_first = chance(r, 0.2);
    s.chrs = chance(r, 0.4);
    systems.push_back(std::move(s));
  }
  return systems;
}

// Appends "ADDRESS XXXXXXXX" (serial in lower-case hex) to `out`.
void append_msgid(std::string& out, const std::string& address, uint32_t serial) {
  static const char kHex[] = "0123456789abcdef";
  out += address;
  out += ' ';
  for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(serial >> shift) & 0xF];
}

// Picks an earlier slot: mostly one of the last kRecent, else any. `n` > 0 slots exist.
uint32_t pick_earlier(Rng& r, uint32_t n) {
  if (chance(r, kRecentShare)) return n - 1 - below(r, n < kRecent ? n : kRecent);
  return below(r, n);
}

// The Squish control information of `m`: PID before or after MSGID and REPLY as its program writes it,
// sometimes CHRS, then TZUTC, and a NUL for the programs that store one.
std::string squish_control(const GeneratedArea& a, const GeneratedMessage& m) {
  const GeneratedSystem& me = a.systems[m.system];
  std::string c;
  c.reserve(128);
  if (me.pid_first) c.append("\x01PID: ").append(me.program);
  c += "\x01MSGID: ";
  append_msgid(c, me.address, m.serial);
  if (m.is_reply) {
    c += "\x01REPLY: ";
    append_msgid(c, a.systems[m.reply_system].address, m.reply_serial);
  }
  if (!me.pid_first) c.append("\x01PID: ").append(me.program);
  if (me.chrs) c += "\x01" "CHRS: CP866 2";
  c.append("\x01TZUTC: ").append(me.tz);
  if (me.nul_terminated) c += '\0';
  return c;
}

}  // namespace

GeneratedArea generate_area(const GeneratorSettings& s, bool count_slots) {
  Rng r{0x6B657374ull << 32 ^ s.seed};
  GeneratedArea area;
  area.systems = make_systems(r);
  uint32_t key = uint32_t(next(r));
  std::vector<GeneratedMessage>& out = area.messages;
  out.reserve(count_slots ? s.count - s.count / 64 : s.count);
  std::vector<Slot> slots;
  slots.reserve(count_slots ? s.count : s.count + s.count / 32 + 16);
  std::vector<uint32_t> posted_slots;  // slot of each message in `out`
  posted_slots.reserve(out.capacity());
  uint64_t secs = kGeneratedStartSeconds;

  while (count_slots ? slots.size() < s.count : out.size() < s.count) {
    uint32_t slot_no = uint32_t(slots.size());
    secs += 2 * (1 + below(r, 60));
    if (chance(r, s.purged_share)) {
      slots.push_back(Slot{below(r, kSystems), mix32(slot_no ^ key), below(r, count_of(kTopics))});
      continue;
    }

    // A dupe arrives as a copy of an earlier message, MSGID included.
    if (!out.empty() && chance(r, s.dupe_share)) {
      uint32_t k = pick_earlier(r, uint32_t(out.size()));
      GeneratedMessage m = out[k];
      m.slot = slot_no;
      slots.push_back(slots[posted_slots[k]]);
      posted_slots.push_back(slot_no);
      out.push_back(m);
      continue;
    }

    uint32_t sys = below(r, kSystems);
    Slot slot{sys, mix32(slot_no ^ key), below(r, count_of(kTopics))};
    GeneratedMessage m;
    m.slot = slot_no;
    m.seconds = secs;
    m.system = uint16_t(sys);
    m.serial = slot.serial;
    m.to = chance(r, 0.85) ? kToAll : uint16_t(below(r, kSystems));

    if (chance(r, s.reply_share)) {
      m.is_reply = true;
      if (slot_no == 0 || chance(r, kOlderShare)) {
        m.reply_system = uint16_t(below(r, kSystems));
        m.reply_serial = mix32((kOlderSlots + below(r, 1u << 20)) ^ key);
      } else {
        m.parent_slot = pick_earlier(r, slot_no);
        const Slot& parent = slots[m.parent_slot];
        m.reply_system = uint16_t(parent.system);
        m.reply_serial = parent.serial;
        slot.topic = parent.topic;
        m.to = uint16_t(parent.system);
      }
    }
    m.topic = uint8_t(slot.topic);

    m.line_count = uint8_t(1 + below(r, 2));
    for (uint8_t n = 0; n < m.line_count; n++) m.lines[n] = uint8_t(below(r, count_of(kLines)));
    m.own_uid = chance(r, 0.5);

    slots.push_back(slot);
    posted_slots.push_back(slot_no);
    out.push_back(m);
  }
  area.slots = uint32_t(slots.size());
  return area;
}

std::string generated_msgid(const GeneratedArea& a, const GeneratedMessage& m) {
  std::string v;
  append_msgid(v, a.systems[m.system].address, m.serial);
  return v;
}

std::string generated_reply(const GeneratedArea& a, const GeneratedMessage& m) {
  std::string v;
  if (m.is_reply) append_msgid(v, a.systems[m.reply_system].address, m.reply_serial);
  return v;
}

const std::string& generated_to(const GeneratedArea& a, const GeneratedMessage& m) {
  static const std::string kAll = "All";
  return m.to == kToAll ? kAll : a.systems[m.to].author;
}

std::string generated_subject(const GeneratedMessage& m) {
  return std::string(m.is_reply ? "Re: " : "") + kTopics[m.topic];
}

std::string generated_text(const GeneratedArea& a, const GeneratedMessage& m) {
  const GeneratedSystem& me = a.systems[m.system];
  std::string t;
  t.reserve(192);
  t.append("Hello ").append(generated_to(a, m)).append("!\r\r");
  for (uint8_t n = 0; n < m.line_count; n++) t.append(kLines[m.lines[n]]).append("\r");
  t.append("\r--- ").append(me.program).append("\r * Origin: ").append(me.origin);
  t.append(" (").append(me.address).append(")\r");
  return t;
}

std::vector<AreaMessage> generate_messages(const GeneratorSettings& s) {
  const GeneratedArea area = generate_area(s, false);
  std::vector<AreaMessage> out;
  out.reserve(area.messages.size());
  for (const GeneratedMessage& g : area.messages) {
    AreaMessage m;
    m.uid = g.slot + 1;
    m.date = dos_date_from_seconds(g.seconds);
    m.from = area.systems[g.system].author;
    m.to = generated_to(area, g);
    m.subject = generated_subject(g);
    m.control = squish_control(area, g);
    m.text = generated_text(area, g);
    if (g.system == 0) m.attr = kAttrLocal | kAttrScanned;
    m.own_uid = g.own_uid;
    out.push_back(std::move(m));
  }
  return out;
}
