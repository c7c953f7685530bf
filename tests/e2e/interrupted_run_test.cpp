// KESTRAN killed with SIGKILL at random moments while it links a generated
// area of 100,000 messages, most of them during write-back. After every kill the area must still open and
// read, nothing but link bytes may differ from the pristine files, and one
// more complete run must end with exactly the links of a run that was never
// interrupted. Write-back goes in ascending message number, so a kill
// leaves parents whose slots name replies that have no reply-to yet; the
// next run gives those replies their reply-to without a second slot, also
// when the parent's slots are all taken.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "kestran_process.h"
#include "msgbase/msgbase.h"
#include "support/e2e_checks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/area_generator.h"
#include "tools/area_writer.h"

namespace {

constexpr uint32_t kMessages = 100000;
// The trials are spread over kShards tests, so that a parallel test run
// takes them side by side; shard s draws its delays from kKillSeed + s.
constexpr int kShards = 4;
constexpr int kTrialsPerShard = 6;
constexpr uint32_t kKillSeed = 20260314;
// Every kAnywhereEvery-th trial kills at any moment of the run; the others
// kill during write-back, where a kill can leave links half written: they
// wait for the "Write" progress line and then a share of the write-back
// time that the uninterrupted run took, drawn from kWriteBackShare.
constexpr int kAnywhereEvery = 3;
constexpr double kWriteBackShare[2] = {0.05, 0.9};
// Longest wait for a progress line.
constexpr double kLineTimeoutMs = 60000;

// Every kHeavyEvery-th message gets 9 to 13 replies among the next
// kHeavySpan messages, so that parents with full headers (ten slots, or nine
// under an own unique id) are common and their replies are rewritten well
// after them.
constexpr uint32_t kHeavyEvery = 250;
constexpr uint32_t kHeavySpan = 65;

// The value of the first "MSGID:" field of a generated control text, or "".
std::string msgid_of(const std::string& control) {
  const std::size_t at = control.find("\x01MSGID:");
  if (at == std::string::npos) return "";
  const std::size_t from = at + 7;
  const std::size_t end = control.find_first_of(std::string("\x01\0", 2), from);
  return control.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Replaces the REPLY field of a generated control text (adding one when it
// has none) by one naming `value`, before a stored terminating NUL.
void set_reply(std::string& control, const std::string& value) {
  const std::size_t at = control.find("\x01REPLY:");
  if (at != std::string::npos) {
    const std::size_t end = control.find_first_of(std::string("\x01\0", 2), at + 1);
    control.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  const std::size_t nul = control.find('\0');
  control.insert(nul == std::string::npos ? control.size() : nul, "\x01REPLY:" + value);
}

std::vector<AreaMessage> area_messages() {
  GeneratorSettings s;
  s.count = kMessages;
  s.reply_share = 0.6;
  s.seed = 11;
  std::vector<AreaMessage> v = generate_messages(s);
  for (uint32_t p = kHeavyEvery / 2; p + kHeavySpan < v.size(); p += kHeavyEvery) {
    const std::string id = msgid_of(v[p].control);
    const uint32_t replies = 9 + (p / kHeavyEvery) % 5;
    for (uint32_t r = 1; r <= replies; ++r) set_reply(v[p + r * kHeavySpan / replies].control, id);
  }
  return v;
}

// Opens the area through the layer and reads every message's header and
// control information, keeping its links in `links`. Returns "" when all
// `count` messages read, else what failed.
std::string read_every_message(const std::string& area, uint32_t count, std::vector<StoredLinks>* links) {
  const ApiInit init = kDefaultApiInit;
  if (api_open(&init) != 0) return "api_open failed";
  std::string failure;
  AreaHandle* a = area_open(area.c_str(), kAreaOpenWord0, kSquishAreaType);
  if (!a) {
    failure = "the area does not open";
  } else {
    if (message_count(a) != int32_t(count)) failure = "message count " + std::to_string(message_count(a));
    MessageHeader h;
    char control[kControlBufferSize];
    for (uint32_t m = 1; m <= count && failure.empty(); ++m) {
      MessageHandle* msg = message_open(a, kOpenRead, m);
      if (!msg) {
        failure = "message " + std::to_string(m) + " does not open";
        break;
      }
      if (message_read(msg, &h, 0, 0, nullptr, sizeof control, control) != 0) {
        failure = "message " + std::to_string(m) + " does not read";
      } else {
        StoredLinks s{message_uid(a, m), header_attr(h), header_replyto(h), {}};
        for (int k = 0; k < kReplySlots; ++k) s.replies[std::size_t(k)] = header_reply(h, k);
        links->push_back(s);
      }
      if (message_close(msg) != 0 && failure.empty()) failure = "message " + std::to_string(m) + " does not close";
    }
    if (area_close(a) != 0 && failure.empty()) failure = "the area does not close";
  }
  api_close();
  return failure;
}

// Reply slots that name a message whose reply-to link is still 0: the
// parent was rewritten, the reply not yet. The slot holding a header's own
// unique id (attribute 0x00020000) is not a link. Those in headers without
// a free slot are counted in *in_full as well.
int half_links(const std::vector<StoredLinks>& links, int* in_full) {
  std::unordered_map<uint32_t, std::size_t> by_uid;
  for (std::size_t i = 0; i < links.size(); ++i) by_uid[links[i].uid] = i;
  int n = 0;
  *in_full = 0;
  for (const StoredLinks& p : links) {
    const int slots = (p.attr & kAttrUidValid) ? 9 : 10;
    const bool full = std::find(p.replies.begin(), p.replies.end(), 0u) == p.replies.end();
    for (int k = 0; k < slots; ++k) {
      const uint32_t s = p.replies[std::size_t(k)];
      auto it = by_uid.find(s);
      if (s == 0 || it == by_uid.end() || links[it->second].replyto != 0) continue;
      ++n;
      if (full) ++*in_full;
    }
  }
  return n;
}

// Number of headers whose slots 0..8, the ones new links go to, are all taken.
int full_parents(const std::vector<StoredLinks>& links) {
  int n = 0;
  for (const StoredLinks& p : links) n += std::find(p.replies.begin(), p.replies.end() - 1, 0u) == p.replies.end() - 1;
  return n;
}

// Number of messages whose stored links differ between `a` and `b`.
int differing(const std::vector<StoredLinks>& a, const std::vector<StoredLinks>& b) {
  int n = a.size() == b.size() ? 0 : -1;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] == b[i] ? 0 : 1;
  return n;
}

// Runs build/kestran on `area` to the end. Returns its exit status.
int run_to_end(const std::string& area, const TempDir& dir) {
  return wait_process(start_kestran({area}, dir / "out", dir / "err"));
}

class InterruptedRun : public testing::TestWithParam<int> {};

TEST_P(InterruptedRun, EveryKillLeavesASoundAreaAndTheNextRunFinishesTheLinks) {
  const uint32_t seed = kKillSeed + uint32_t(GetParam());
  TempDir dir;
  const std::string pristine = dir / "pristine";
  const std::string area = dir / "area";
  std::string err;
  ASSERT_TRUE(write_area(pristine, area_messages(), &err)) << err;
  const std::string sqd = read_file(pristine + ".sqd");
  const std::string sqi = read_file(pristine + ".sqi");

  // The uninterrupted run: its links are the goal, its duration and that of
  // its write-back the ranges of the kill delays.
  ASSERT_TRUE(write_file(area + ".sqd", sqd) && write_file(area + ".sqi", sqi));
  const double start = now_ms();
  const pid_t first = start_kestran({area}, dir / "out", dir / "err");
  ASSERT_GT(first, 0);
  ASSERT_TRUE(wait_for_text(dir / "out", "Write\r", kLineTimeoutMs));
  const double write_start = now_ms();
  ASSERT_EQ(wait_process(first), 0);
  const double duration = now_ms() - start;
  const double write_back = now_ms() - write_start;
  const std::vector<StoredLinks> reference = read_links(area);
  ASSERT_EQ(reference.size(), kMessages);
  ASSERT_GT(differing(reference, std::vector<StoredLinks>(kMessages)), int(kMessages) / 2);
  ASSERT_GT(full_parents(reference), 200);

  std::printf("kill seed %u: %d trials, uninterrupted run %.0f ms, its write-back %.0f ms\n", seed, kTrialsPerShard,
              duration, write_back);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> delay(0.0, duration);
  std::uniform_real_distribution<double> into_write_back(kWriteBackShare[0] * write_back,
                                                         kWriteBackShare[1] * write_back);
  int before_links = 0, partial = 0, finished = 0, with_half = 0, with_full = 0, diverged = 0;
  for (int t = 0; t < kTrialsPerShard; ++t) {
    SCOPED_TRACE("trial " + std::to_string(t) + " of kill seed " + std::to_string(seed));
    ASSERT_TRUE(write_file(area + ".sqd", sqd) && write_file(area + ".sqi", sqi));
    const bool anywhere = t % kAnywhereEvery == 0;
    const double wait = anywhere ? delay(rng) : into_write_back(rng);
    const pid_t pid = start_kestran({area}, dir / "out", dir / "err");
    ASSERT_GT(pid, 0);
    if (!anywhere) {
      ASSERT_TRUE(wait_for_text(dir / "out", "Write\r", kLineTimeoutMs));
    }
    sleep_ms(wait);
    kill(pid, SIGKILL);
    const int status = wait_process(pid);
    ASSERT_TRUE(status == 128 + SIGKILL || status == 0) << status;

    std::vector<StoredLinks> killed;
    ASSERT_EQ(read_every_message(area, kMessages, &killed), "");
    const std::string after = read_file(area + ".sqd");
    ASSERT_EQ(diff_outside_links(sqd, after, sqi), "");
    ASSERT_TRUE(read_file(area + ".sqi") == sqi) << "index changed";
    const int left = differing(killed, reference);
    int in_full = 0;
    const int half = half_links(killed, &in_full);
    if (left == 0) {
      ++finished;
    } else if (after == sqd) {
      ++before_links;
    } else {
      ++partial;
    }
    with_half += half > 0;
    with_full += in_full > 0;

    ASSERT_EQ(run_to_end(area, dir), 0);
    const int wrong = differing(read_links(area), reference);
    diverged += wrong != 0;
    EXPECT_EQ(wrong, 0) << "messages whose links differ after a kill at " << wait << " ms";
    std::printf("trial %d: kill %s %5.1f ms, %5d headers not yet as linked, %4d half-linked slots (%d in full "
                "parents), %d messages wrong after the next run\n",
                t, anywhere ? "at" : "in write-back at", wait, left, half, in_full, wrong);
  }
  std::printf("kill seed %u: %d kills before any link, %d during write-back, %d after it; %d with half-linked "
              "slots, %d of them in full parents; %d not converged\n",
              seed, before_links, partial, finished, with_half, with_full, diverged);
  // The kills aimed into write-back must mostly have landed there, or the
  // trials proved little about half-written links.
  const int aimed = kTrialsPerShard - (kTrialsPerShard + kAnywhereEvery - 1) / kAnywhereEvery;
  EXPECT_GE(2 * partial, aimed) << partial << " of " << aimed << " kills aimed into write-back fell inside it";
}

INSTANTIATE_TEST_SUITE_P(Shards, InterruptedRun, testing::Range(0, kShards),
                         [](const testing::TestParamInfo<int>& p) { return "Shard" + std::to_string(p.param); });

// The state a kill between a parent's rewrite and its replies' rewrites
// leaves, written directly: the parent's slots name replies whose reply-to
// is 0. One run repairs them without touching the parent.
struct HalfLinkedCase {
  const char* name;
  bool own_uid;                   // the parent keeps its own unique id in the last slot
  std::vector<uint32_t> slots;    // the parent's reply slots as stored
  std::vector<uint32_t> linked;   // replies already carrying their reply-to
  uint32_t replies;               // messages 2..replies + 1 answer message 1
  std::vector<uint32_t> repaired;  // replies the run gives their reply-to
};

void PrintTo(const HalfLinkedCase& c, std::ostream* os) { *os << c.name; }

class HalfLinked : public testing::TestWithParam<HalfLinkedCase> {};

TEST_P(HalfLinked, NextRunGivesTheRepliesTheirReplyToAndLeavesTheParent) {
  const HalfLinkedCase& c = GetParam();
  TempDir dir;
  const std::string area = dir / "echo";
  std::vector<AreaMessage> msgs(c.replies + 1);
  for (uint32_t m = 1; m <= c.replies + 1; ++m) {
    AreaMessage& a = msgs[m - 1];
    char id[32];
    std::snprintf(id, sizeof id, " 2:5020/1 %08x", m);
    a.control = std::string("\x01MSGID:") + id;
    if (m > 1) a.control += "\x01REPLY: 2:5020/1 00000001";
    a.text = "Text.\r";
    if (std::find(c.linked.begin(), c.linked.end(), m) != c.linked.end()) a.replyto = 1;
  }
  std::copy(c.slots.begin(), c.slots.end(), msgs[0].replies.begin());
  msgs[0].own_uid = c.own_uid;
  std::string err;
  ASSERT_TRUE(write_area(area, msgs, &err)) << err;
  std::vector<StoredLinks> want = read_links(area);
  ASSERT_EQ(want.size(), msgs.size());
  for (uint32_t m : c.repaired) want[m - 1].replyto = 1;

  ProgramResult r = run_kestran({area});
  EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", int(c.repaired.size()), int(msgs.size())));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_links(area), want);
}

INSTANTIATE_TEST_SUITE_P(
    Parents, HalfLinked,
    testing::Values(
        // Ten slots hold replies 12..3; 3..7 were rewritten before the kill.
        HalfLinkedCase{"TenSlotsFull", false, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3}, {3, 4, 5, 6, 7}, 11, {8, 9, 10, 11, 12}},
        // Nine slots hold replies 12..4, the last one the parent's own id.
        HalfLinkedCase{"NineSlotsAndOwnId", true, {12, 11, 10, 9, 8, 7, 6, 5, 4}, {4, 5, 6, 7}, 11, {8, 9, 10, 11, 12}},
        // A free slot is left: the reply gets no second slot, and the parent
        // is not rewritten (one header updated, the reply's).
        HalfLinkedCase{"FreeSlotLeft", false, {3, 2}, {2}, 2, {3}}),
    [](const testing::TestParamInfo<HalfLinkedCase>& p) { return std::string(p.param.name); });

}  // namespace
