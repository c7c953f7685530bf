// Synthetic echomail areas. A fixed cast of systems (address, author, writing
// program) posts messages over time; a share of them answer earlier ones
// (mostly recent ones), a share arrive twice, and a few earlier messages have
// been purged, so replies to them and to messages older than the area name
// MSGIDs that are not in the area. The pseudo-random source is a small
// splitmix64 of our own, so the same seed gives the same bytes everywhere.
#include "area_generator.h"

#include <string>

#include "dos_date.h"

namespace {

// Number of systems that post to the area.
constexpr uint32_t kSystems = 240;
// Share of message slots that were purged before the area was written.
constexpr double kPurgedShare = 0.02;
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
// Seconds since 1 Jan 1980 of 1 Jan 2026 00:00:00, where the area's dates begin.
constexpr uint64_t kStartSeconds = 16802ull * 86400;

// splitmix64 state.
struct Rng {
  uint64_t state;
};

// Next 64 pseudo-random bits.
uint64_t next(Rng& r) {
  uint64_t z = (r.state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A number in 0..n-1 (n > 0).
uint32_t below(Rng& r, uint32_t n) { return uint32_t(((next(r) >> 32) * n) >> 32); }

// True with probability p.
bool chance(Rng& r, double p) { return double(next(r) >> 11) * 0x1.0p-53 < p; }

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

// One system that posts: its address and author, and how its program writes control information.
struct System {
  std::string address;  // e.g. "2:5020/123" or "2:5020/123.4"
  std::string author;
  std::string origin;
  const char* program;
  const char* tz;
  bool nul_terminated;  // the program stores a NUL after the control information
  bool pid_first;       // the program puts PID before MSGID
  bool chrs;            // the program adds a CHRS field
};

// What later messages need to know of a message slot, whether it is in the area or was purged.
struct Slot {
  uint32_t system;
  uint32_t serial;   // MSGID serial
  uint32_t topic;    // index into kTopics
};

// Builds the cast of posting systems.
std::vector<System> make_systems(Rng& r) {
  static const uint16_t kNets[] = {5020, 5020, 5020, 5030, 5010, 450, 4500, 5080};
  std::vector<System> systems;
  systems.reserve(kSystems);
  for (uint32_t i = 0; i < kSystems; i++) {
    System s;
    uint32_t zone = chance(r, 0.9) ? 2 : 1 + 2 * below(r, 2);
    uint32_t net = zone == 2 ? kNets[below(r, count_of(kNets))] : 100 + below(r, 300);
    s.address = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(1 + below(r, 9999));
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

}  // namespace

std::vector<AreaMessage> generate_messages(const GeneratorSettings& s) {
  Rng r{0x6B657374ull << 32 ^ s.seed};
  std::vector<System> systems = make_systems(r);
  uint32_t key = uint32_t(next(r));
  std::vector<AreaMessage> out;
  out.reserve(s.count);
  std::vector<Slot> slots;
  slots.reserve(s.count + s.count / 32 + 16);
  std::vector<uint32_t> posted_slots;  // slot of each message in `out`
  posted_slots.reserve(s.count);
  uint64_t secs = kStartSeconds;

  while (out.size() < s.count) {
    uint32_t slot_no = uint32_t(slots.size());
    secs += 2 * (1 + below(r, 60));
    if (chance(r, kPurgedShare)) {
      slots.push_back(Slot{below(r, kSystems), mix32(slot_no ^ key), below(r, count_of(kTopics))});
      continue;
    }
    uint32_t uid = slot_no + 1;

    // A dupe arrives as a copy of an earlier message, MSGID included.
    if (!out.empty() && chance(r, s.dupe_share)) {
      uint32_t k = pick_earlier(r, uint32_t(out.size()));
      AreaMessage m = out[k];
      m.uid = uid;
      slots.push_back(slots[posted_slots[k]]);
      posted_slots.push_back(slot_no);
      out.push_back(std::move(m));
      continue;
    }

    uint32_t sys = below(r, kSystems);
    const System& me = systems[sys];
    Slot slot{sys, mix32(slot_no ^ key), below(r, count_of(kTopics))};
    AreaMessage m;
    m.uid = uid;
    m.date = dos_date_from_seconds(secs);
    m.from = me.author;
    m.to = chance(r, 0.85) ? "All" : systems[below(r, kSystems)].author;

    std::string reply;  // MSGID that this message answers, if any
    if (chance(r, s.reply_share)) {
      if (slot_no == 0 || chance(r, kOlderShare)) {
        const System& old = systems[below(r, kSystems)];
        append_msgid(reply, old.address, mix32((kOlderSlots + below(r, 1u << 20)) ^ key));
      } else {
        const Slot& parent = slots[pick_earlier(r, slot_no)];
        append_msgid(reply, systems[parent.system].address, parent.serial);
        slot.topic = parent.topic;
        m.to = systems[parent.system].author;
      }
      m.subject = "Re: ";
    }
    m.subject += kTopics[slot.topic];

    std::string& c = m.control;
    c.reserve(128);
    if (me.pid_first) c.append("\x01PID: ").append(me.program);
    c += "\x01MSGID: ";
    append_msgid(c, me.address, slot.serial);
    if (!reply.empty()) c.append("\x01REPLY: ").append(reply);
    if (!me.pid_first) c.append("\x01PID: ").append(me.program);
    if (me.chrs) c += "\x01" "CHRS: CP866 2";
    c.append("\x01TZUTC: ").append(me.tz);
    if (me.nul_terminated) c += '\0';

    std::string& t = m.text;
    t.reserve(192);
    t.append("Hello ").append(m.to).append("!\r\r");
    for (uint32_t n = 1 + below(r, 2); n > 0; n--) t.append(kLines[below(r, count_of(kLines))]).append("\r");
    t.append("\r--- ").append(me.program).append("\r * Origin: ").append(me.origin);
    t.append(" (").append(me.address).append(")\r");

    if (sys == 0) m.attr = kAttrLocal | kAttrScanned;
    m.own_uid = chance(r, 0.5);

    slots.push_back(slot);
    posted_slots.push_back(slot_no);
    out.push_back(std::move(m));
  }
  return out;
}
