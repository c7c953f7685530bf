// KESTRAN links an area of 200,000 messages while a second process appends
// messages to it and deletes messages from it under the area lock, as a
// tosser and a purge do. Afterwards the area must pass the layer's checks,
// and every link in it must join a reply to the message whose MSGID its
// REPLY names: KESTRAN re-checks each index record under the lock, and a
// message whose number a delete before it shifted is found again by its
// unique id, so a shifted number is never written into and only a message
// that is really gone is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tools/area_tosser.h"
#include "kestran_process.h"
#include "msgbase/msgbase.h"
#include "msgbase/squish_format.h"
#include "support/e2e_checks.h"
#include "support/temp_dir.h"
#include "tools/area_generator.h"
#include "tools/area_writer.h"
#include "tools/control_ids.h"

namespace {

constexpr uint32_t kMessages = 200000;

// The MSGID and REPLY values of control information, as the scan takes them.
struct Keys {
  std::string msgid;
  std::string reply;
};

Keys keys_of(const char* control, std::size_t size) {
  const ControlIds ids = extract_control_ids(control, size);
  return Keys{std::string(ids.msgid), std::string(ids.reply)};
}

// One message of the area as the layer reads it after the run.
struct Seen {
  uint32_t uid;
  uint32_t attr;
  uint32_t replyto;
  uint32_t replies[kReplySlots];
  Keys keys;
};

// Reads every message of the area through the layer. Returns "" and fills
// `out`, or describes what did not open or read.
std::string read_area(const std::string& area, std::vector<Seen>* out) {
  AreaHandle* a = area_open(area.c_str(), kAreaOpenWord0, kSquishAreaType);
  if (!a) return "the area does not open";
  std::string failure;
  const int32_t n = message_count(a);
  MessageHeader h;
  char control[kControlBufferSize];
  for (int32_t m = 1; m <= n && failure.empty(); ++m) {
    MessageHandle* msg = message_open(a, kOpenRead, uint32_t(m));
    if (!msg || message_read(msg, &h, 0, 0, nullptr, sizeof control, control) != 0) {
      failure = "message " + std::to_string(m) + " does not open or read";
    } else {
      Seen s{message_uid(a, uint32_t(m)), header_attr(h), header_replyto(h), {}, keys_of(control, sizeof control)};
      for (int k = 0; k < kReplySlots; ++k) s.replies[k] = header_reply(h, k);
      out->push_back(s);
    }
    if (msg && message_close(msg) != 0 && failure.empty()) failure = "message " + std::to_string(m) + " does not close";
  }
  if (area_close(a) != 0 && failure.empty()) failure = "the area does not close";
  return failure;
}

// Walks the message chain from begin_frame and the free chain from
// free_frame in the raw data file. Returns "" when the message chain visits
// exactly the index's frames in index order (back links included) and the
// free chain holds `freed` frames of type 1, else the first fault.
std::string check_chains(const std::string& sqd, const std::string& sqi, uint32_t freed) {
  const uint8_t* d = reinterpret_cast<const uint8_t*>(sqd.data());
  const SquishDataHeader h = decode_data_header(d);
  auto frame_at = [&](uint32_t at) { return decode_frame_header(d + at); };
  uint32_t at = h.begin_frame, prev = 0;
  for (uint32_t n = 1; n <= h.num_msg; ++n) {
    if (at != get_le32(reinterpret_cast<const uint8_t*>(sqi.data()), (n - 1) * kIndexRecordSize))
      return "message chain leaves the index order at message " + std::to_string(n);
    const SquishFrameHeader f = frame_at(at);
    if (f.frame_type != kFrameNormal || f.prev_frame != prev) return "bad frame in the message chain at " + std::to_string(n);
    prev = at;
    at = f.next_frame;
  }
  if (at != 0 || h.last_frame != prev) return "message chain does not end at last_frame";
  uint32_t count = 0;
  prev = 0;
  for (at = h.free_frame; at != 0 && count <= freed; at = frame_at(at).next_frame, ++count) {
    if (frame_at(at).frame_type != kFrameFree || frame_at(at).prev_frame != prev) return "bad frame in the free chain";
    prev = at;
  }
  if (count != freed || h.last_free_frame != prev) return "free chain holds " + std::to_string(count) + " frames";
  return "";
}

// What the second program did, by unique id.
struct WriterLog {
  std::vector<uint32_t> appended;  // all appended messages
  std::vector<uint32_t> deleted;
  std::size_t reused = 0;          // appended messages that took a freed frame
};

// The second program, run in a forked child: until `stop` reports the end
// (its write end closed), it waits 1 to 4 ms and then either appends a
// message that answers a random message of the original area (half of them
// into a freed frame, as tossers reuse them, when one fits), or deletes a
// random message among the newest `window` ones. It writes "a UID" (new
// frame), "r UID" (freed frame) and "d UID" lines to `log` and exits; it
// never returns.
[[noreturn]] void run_writer(const std::string& area, const std::vector<std::string>& msgids, uint32_t seed,
                             uint32_t window, int stop, const std::string& log) {
  std::mt19937 rng(seed);
  TosserArea a;
  std::FILE* out = std::fopen(log.c_str(), "w");
  if (!out || !tosser_open(area, &a)) _exit(2);
  for (uint32_t serial = 1;; ++serial) {
    struct pollfd p = {stop, POLLIN, 0};
    if (poll(&p, 1, int(1 + rng() % 4)) != 0) break;
    const uint32_t op = rng() % 4;
    if (op < 2) {
      AreaMessage m;
      char id[32];
      std::snprintf(id, sizeof id, " 2:9999/1 %08x", serial);
      m.subject = "Tossed";
      m.control = std::string("\x01MSGID:") + id + "\x01REPLY:" + msgids[rng() % msgids.size()] + "\x01PID: tosser";
      m.text = "Tossed while linking.\r";
      bool reused = false;
      const uint32_t uid = tosser_append(a, m, op == 1, &reused);
      if (uid == 0) _exit(3);
      std::fprintf(out, "%c %u\n", reused ? 'r' : 'a', uid);
    } else {
      const uint32_t count = tosser_count(a);
      const uint32_t span = count < window ? count : window;
      const uint32_t uid = span ? tosser_delete(a, count - uint32_t(rng() % span)) : 1;
      if (uid == 0) _exit(4);
      if (span) std::fprintf(out, "d %u\n", uid);
    }
  }
  tosser_close(&a);
  _exit(std::fclose(out) == 0 ? 0 : 5);
}

WriterLog read_log(const std::string& path) {
  WriterLog log;
  std::ifstream in(path);
  char op;
  uint32_t uid;
  while (in >> op >> uid) {
    (op == 'd' ? log.deleted : log.appended).push_back(uid);
    if (op == 'r') ++log.reused;
  }
  return log;
}

// Whether `line` (without its line feeds) counts messages that the scan could not read.
bool is_unreadable_warning(const std::string& line, const std::string& area) {
  unsigned unreadable = 0, count = 0;
  const std::string prefix = "WARNING: (" + area + ") ";
  if (line.compare(0, prefix.size(), prefix) != 0 ||
      std::sscanf(line.c_str() + prefix.size(), "%u of %u ", &unreadable, &count) != 2)
    return false;
  const std::string want = unreadable_warning(area, std::vector<uint32_t>(unreadable), count);
  return "\n" + line + "\n" == want.substr(0, want.find('\n', 1) + 1);
}

// Goes through standard error message by message ("\n" text "\n"). Returns
// "" when each one is a duplicate warning, the count of messages that the
// scan could not read (deleted meanwhile) or an update refused with
// "Open MSG failure" (counted in *refused), else the first other message.
std::string unexpected_errors(const std::string& err, const std::string& area, int* refused) {
  const std::string prefix = "WARNING: (" + area + ") ";
  const std::string open_failure = "Open MSG failure. (";
  for (std::size_t pos = 0; pos < err.size();) {
    const std::size_t end = err[pos] == '\n' ? err.find('\n', pos + 1) : std::string::npos;
    if (end == std::string::npos) return err.substr(pos);
    const std::string line = err.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    if (line.compare(0, prefix.size(), prefix) != 0) return line;
    const std::string rest = line.substr(prefix.size());
    unsigned n = 0;
    int used = 0;
    if (rest.compare(0, open_failure.size(), open_failure) == 0 && rest.back() == ')' &&
        std::sscanf(rest.c_str() + open_failure.size(), "%u)%n", &n, &used) == 1 &&
        std::size_t(used) == rest.size() - open_failure.size()) {
      ++*refused;
    } else if (is_unreadable_warning(line, area)) {
      // The line after it names the messages, which the other program deleted meanwhile.
      const std::size_t names_end = err.find('\n', pos);
      if (names_end == std::string::npos || err.compare(pos, 12, "  Not read: ") != 0) return err.substr(pos);
      pos = names_end + 1;
    } else if (!(std::sscanf(rest.c_str(), "%u MSGID dupes:%n", &n, &used) == 1 && used > 0)) {
      return line;
    }
  }
  return "";
}

struct WriterCase {
  uint32_t seed;
  uint32_t window;  // deletes pick among the newest `window` messages
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << "seed " << c.seed << ", window " << c.window; }

class ConcurrentWriter : public testing::TestWithParam<WriterCase> {};

TEST_P(ConcurrentWriter, EveryLinkJoinsAReplyToTheMessageItNames) {
  const WriterCase c = GetParam();
  TempDir dir;
  const std::string area = dir / "echo";
  GeneratorSettings settings;
  settings.count = kMessages;
  settings.seed = c.seed;
  const std::vector<AreaMessage> messages = generate_messages(settings);
  std::string err;
  ASSERT_TRUE(write_area(area, messages, &err)) << err;
  std::vector<std::string> msgids;
  for (const AreaMessage& m : messages) msgids.push_back(keys_of(m.control.data(), m.control.size()).msgid);

  const double start = now_ms();
  const pid_t kestran = start_kestran({area}, dir / "out", dir / "err");
  ASSERT_GT(kestran, 0);
  // The area is open once the scan's progress line is out; only then does
  // the other program start, so the area that KESTRAN opened is the original.
  // Without the line the trial would not show what it claims.
  const bool scanning = wait_for_text(dir / "out", "Read\r", 30000);
  if (!scanning) {
    kill(kestran, SIGKILL);
    wait_process(kestran);
  }
  ASSERT_TRUE(scanning) << "the scan's progress line never appeared: " << read_file(dir / "out");
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    close(stop[1]);
    run_writer(area, msgids, c.seed, c.window, stop[0], dir / "log");
  }
  close(stop[0]);
  const int kestran_status = wait_process(kestran);
  const double run_ms = now_ms() - start;
  close(stop[1]);
  ASSERT_EQ(wait_process(writer), 0);
  ASSERT_EQ(kestran_status, 0);
  const WriterLog log = read_log(dir / "log");
  EXPECT_GT(log.appended.size(), 0u);
  EXPECT_GT(log.deleted.size(), 0u);

  // Output: the complete pass, and on standard error only duplicate
  // warnings and updates refused because message numbers moved.
  const std::string out = read_file(dir / "out");
  int updated = -1, count = -1;
  const std::size_t last = out.rfind(" Updated ");
  ASSERT_NE(last, std::string::npos) << out;
  ASSERT_EQ(std::sscanf(out.c_str() + last, " Updated %d/%d", &updated, &count), 2);
  EXPECT_EQ(out, kBanner + pass_output(area, "Link", updated, int(kMessages)));
  int refusals = 0;
  EXPECT_EQ(unexpected_errors(read_file(dir / "err"), area, &refusals), "");

  // The layer's own checks, and the chains the other program kept.
  std::vector<Seen> seen;
  ASSERT_EQ(read_area(area, &seen), "");
  ASSERT_EQ(seen.size(), kMessages + log.appended.size() - log.deleted.size());
  EXPECT_EQ(check_chains(read_file(area + ".sqd"), read_file(area + ".sqi"), uint32_t(log.deleted.size() - log.reused)), "");
  const std::unordered_set<uint32_t> deleted(log.deleted.begin(), log.deleted.end());
  const std::unordered_set<uint32_t> appended(log.appended.begin(), log.appended.end());
  std::unordered_map<uint32_t, const Seen*> by_uid;
  for (const Seen& s : seen) {
    by_uid[s.uid] = &s;
    EXPECT_EQ(deleted.count(s.uid), 0u) << "deleted message " << s.uid << " is still there";
  }

  // Every link: a reply-to names the message whose MSGID the REPLY names;
  // a reply slot names a message whose REPLY is this message's MSGID. A
  // link to a message deleted after KESTRAN wrote it is counted apart.
  int to_deleted = 0, checked = 0;
  for (const Seen& s : seen) {
    const bool tossed = appended.count(s.uid) != 0;
    if (s.replyto != 0) {
      EXPECT_FALSE(tossed) << s.uid;
      if (deleted.count(s.replyto)) {
        ++to_deleted;
      } else {
        ++checked;
        auto parent = by_uid.find(s.replyto);
        ASSERT_NE(parent, by_uid.end()) << s.uid << " answers unknown " << s.replyto;
        EXPECT_FALSE(s.keys.reply.empty()) << s.uid;
        EXPECT_EQ(parent->second->keys.msgid, s.keys.reply) << s.uid << " -> " << s.replyto;
      }
    }
    const int slots = (s.attr & kAttrUidValid) ? kReplySlots - 1 : kReplySlots;
    if (slots < kReplySlots) {
      EXPECT_EQ(s.replies[kReplySlots - 1], s.uid);
    }
    for (int k = 0; k < slots; ++k) {
      const uint32_t r = s.replies[k];
      if (r == 0) continue;
      EXPECT_FALSE(tossed) << s.uid;
      if (deleted.count(r)) {
        ++to_deleted;
        continue;
      }
      ++checked;
      auto reply = by_uid.find(r);
      ASSERT_NE(reply, by_uid.end()) << s.uid << " slot " << k << " names unknown " << r;
      EXPECT_FALSE(s.keys.msgid.empty()) << s.uid;
      EXPECT_EQ(reply->second->keys.reply, s.keys.msgid) << s.uid << " slot " << k << " -> " << r;
    }
  }
  // Deletes anywhere in the area, early, midway or late in write-back,
  // refuse only the updates of the deleted messages themselves.
  EXPECT_LE(refusals, int(log.deleted.size()));
  EXPECT_GT(checked, 100000);

  // The next run, alone, finds nothing to refuse.
  const pid_t next = start_kestran({area}, dir / "out", dir / "err");
  ASSERT_GT(next, 0);
  ASSERT_EQ(wait_process(next), 0);
  int next_refusals = 0;
  EXPECT_EQ(unexpected_errors(read_file(dir / "err"), area, &next_refusals), "");
  EXPECT_EQ(next_refusals, 0);
  std::printf("seed %u, window %u: run of %.0f ms, %zu appended (%zu into freed frames), %zu deleted, %d headers rewritten, %d updates refused, "
              "%d links checked, %d links to deleted messages\n",
              c.seed, c.window, run_ms, log.appended.size(), log.reused, log.deleted.size(), updated, refusals, checked, to_deleted);
}

INSTANTIATE_TEST_SUITE_P(Trials, ConcurrentWriter,
                         testing::Values(WriterCase{1, kMessages}, WriterCase{2, 50}, WriterCase{3, 2000},
                                         WriterCase{4, 20000}, WriterCase{5, kMessages}),
                         [](const testing::TestParamInfo<WriterCase>& p) {
                           return "Seed" + std::to_string(p.param.seed) + "Window" + std::to_string(p.param.window);
                         });

}  // namespace
