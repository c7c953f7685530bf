// Faults below the layer: every system call that opening an area, a scan,
// the link updates (one by one, or in a batch under one area_lock) and the
// close make is failed in turn, one per run, with EIO, ENOSPC, a short
// transfer or EINTR. After each run the area lock must be free, the index
// and every byte outside the link fields as before, each link field either
// as before or as the undisturbed run left it, and no failure may be taken
// for another program's lock. An EIO or ENOSPC that struck must show as the
// failure value of some call, unless it hit a read that only saved later
// ones and the run then ends as the undisturbed one; a short transfer or an
// EINTR must not show at all: every call answers as in the undisturbed run,
// and the files end the same.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_run_log.h"
#include "msgbase/msgbase.h"
#include "squish_fixture.h"
#include "support/e2e_checks.h"
#include "support/msgbase_syscall_faults.h"
#include "support/temp_dir.h"

namespace {

// Link bytes 174..217 of a message header.
constexpr std::size_t kLinkBytes = 44;
// Bytes from a frame's start to its message header.
constexpr std::size_t kFrameHeaderBytes = 28;

// One update of the scenario: message `n` gets `replyto` and reply slot
// `slot` set to `reply` (the slot is left alone when `slot` is -1).
struct Update {
  uint32_t n;
  uint32_t replyto;
  int slot;
  uint32_t reply;
};

struct Scenario {
  const char* name;
  std::vector<AreaMessage> messages;
  uint32_t ctrl_len;  // control buffer of the scan's reads
  std::vector<Update> updates;
  bool batched = false;  // the updates run under one area_lock, as write-back makes them
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Whether another process may take the lock on byte 0 of `sqd` now.
bool lock_free(const std::string& sqd) { return probe_lock(sqd, 0).type == F_UNLCK; }

// Opens the area, reads every message as the scan does, makes the updates
// as write-back does (re-read under the lock, set the links, write) and
// closes the area, going on after each failure as the linker would.
RunLog run_scenario(const std::string& base, const Scenario& s) {
  RunLog log;
  const std::string sqd = base + ".sqd";
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  note(&log, "area_open", area != nullptr);
  if (!area) return log;
  const int32_t count = message_count(area);
  log.answers.push_back("count " + std::to_string(count));
  std::vector<char> ctrl(s.ctrl_len);
  for (int32_t n = 1; n <= count; ++n) {
    const std::string m = " " + std::to_string(n);
    MessageHandle* msg = message_open(area, kOpenRead, uint32_t(n));
    note(&log, "open read" + m, msg != nullptr);
    if (!msg) continue;
    MessageHeader h;
    note_status(&log, "read" + m, message_read(msg, &h, 0, 0, nullptr, s.ctrl_len, ctrl.data()), -1);
    log.answers.push_back("control" + m + " " + std::string(ctrl.data()));
    note_status(&log, "close read" + m, message_close(msg), -1);
  }
  bool batch_held = false;
  if (s.batched) {
    const int16_t locked = area_lock(area, s.updates.front().n, s.updates.back().n);
    note_status(&log, "area_lock", locked, -1);
    batch_held = locked == 0;
    if (!batch_held) note_why(&log, area);
    if (!batch_held && !lock_free(sqd)) log.lock_left.push_back("failed area_lock");
  }
  for (const Update& u : s.updates) {
    if (s.batched && !batch_held) break;  // write-back gives the batch up
    const std::string m = " " + std::to_string(u.n);
    MessageHandle* msg = message_open(area, kOpenUpdate, u.n);
    note(&log, "open update" + m, msg != nullptr);
    if (!msg) {
      note_why(&log, area);
      if (!batch_held && !lock_free(sqd)) log.lock_left.push_back("failed update open" + m);
      continue;
    }
    MessageHeader h;
    const int32_t read = message_read(msg, &h, 0, 0, nullptr, 0, nullptr);
    note_status(&log, "read update" + m, read, -1);
    if (read == 0) {
      set_header_replyto(h, u.replyto);
      if (u.slot >= 0) set_header_reply(h, u.slot, u.reply);
      note_status(&log, "write" + m, message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), -1);
    }
    const int16_t closed = message_close(msg);
    note_status(&log, "close update" + m, closed, -1);
    // A failed unlock leaves the lock to the area's close; in a batch the
    // lock stays held until area_unlock.
    if (closed == 0 && !batch_held && !lock_free(sqd)) log.lock_left.push_back("close update" + m);
  }
  if (batch_held) {
    const int16_t unlocked = area_unlock(area);
    note_status(&log, "area_unlock", unlocked, -1);
    if (unlocked == 0 && !lock_free(sqd)) log.lock_left.push_back("area_unlock");
  }
  const int16_t closed = area_close(area);
  note(&log, "area_close", closed == 0);
  if (!lock_free(sqd)) log.lock_left.push_back("area_close");
  return log;
}

// "" when each message's link bytes in `after` equal those of `before` or
// of `clean`, else the first message whose links are neither.
std::string torn_links(const AreaSnapshot& before, const AreaSnapshot& clean, const AreaSnapshot& after) {
  for (uint32_t n = 1; n * 12 <= before.sqi.size(); ++n) {
    const std::size_t at = frame_of(before, n) + kFrameHeaderBytes + kReplyToOffset;
    const std::string now = after.sqd.substr(at, kLinkBytes);
    if (now != before.sqd.substr(at, kLinkBytes) && now != clean.sqd.substr(at, kLinkBytes))
      return "links of message " + std::to_string(n) + " are torn";
  }
  return "";
}

// Three messages: 2 answers 1, 3 answers 1; the scan reads control
// information into 2048 bytes.
Scenario plain_area() {
  return Scenario{"PlainHeaders", three_messages(), kControlBufferSize, {{1, 0, 0, 2}, {2, 1, -1, 0}, {3, 1, -1, 0}}};
}

// Message 1 keeps its own unique id at 214 and has control information
// longer than 2048 bytes, which a 4096-byte read fetches with a second
// read; its update clears the own-id slot, which the layer must keep.
Scenario own_id_area() {
  std::vector<AreaMessage> m = three_messages();
  m[0].own_uid = true;
  m[0].control += "\x01PATH: " + std::string(3000, 'p');
  return Scenario{"OwnIdAndLongControl", m, 4096, {{1, 0, 9, 0}, {1, 0, 0, 2}, {2, 1, -1, 0}}};
}

// The same updates under one area_lock and area_unlock: the batch reads the
// index records and the frames once under the lock.
Scenario batched(Scenario s) {
  s.name = s.name == std::string("PlainHeaders") ? "PlainHeadersBatched" : "OwnIdAndLongControlBatched";
  s.batched = true;
  return s;
}

class FaultBelowTheLayer : public testing::TestWithParam<Scenario> {};

TEST_P(FaultBelowTheLayer, EveryCallFailedInTurn) {
  const Scenario& s = GetParam();
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_area(base, s.messages));
  const AreaSnapshot before = snapshot(base);

  // The undisturbed run: its answers and files are what short transfers
  // and EINTR must give too.
  sys_faults_arm(SysFault::kEio, 0);
  const RunLog clean = run_scenario(base, s);
  sys_faults_disarm();
  const AreaSnapshot clean_files = snapshot(base);
  ASSERT_EQ(clean.failures, 0) << testing::PrintToString(clean.answers);
  ASSERT_NE(clean_files.sqd, before.sqd);

  for (SysFault fault : {SysFault::kEio, SysFault::kEnospc, SysFault::kShort, SysFault::kEintr}) {
    sys_faults_arm(fault, 0);
    ASSERT_TRUE(restore(base, before));
    run_scenario(base, s);
    const long calls = sys_faults_counted();
    sys_faults_disarm();
    ASSERT_GT(calls, 0) << sys_fault_name(fault);
    int failed_runs = 0;
    for (long nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(std::string(sys_fault_name(fault)) + " at call " + std::to_string(nth) + " of " +
                   std::to_string(calls));
      ASSERT_TRUE(restore(base, before));
      sys_faults_arm(fault, nth);
      const RunLog log = run_scenario(base, s);
      const char* fired = sys_fault_fired();
      sys_faults_disarm();
      ASSERT_NE(fired, nullptr);
      SCOPED_TRACE(std::string("in ") + fired);
      const AreaSnapshot after = snapshot(base);
      EXPECT_EQ(log.lock_left, std::vector<std::string>{});
      EXPECT_FALSE(log.busy) << "a failed call was taken for another program's lock";
      EXPECT_EQ(diff_outside_links(before.sqd, after.sqd, before.sqi), "");
      EXPECT_TRUE(after.sqi == before.sqi) << "index changed";
      EXPECT_EQ(torn_links(before, clean_files, after), "");
      if (fault == SysFault::kShort || fault == SysFault::kEintr) {
        EXPECT_EQ(log.answers, clean.answers);
        EXPECT_EQ(first_difference(after.sqd, clean_files.sqd), -1);
      } else if (log.failures == 0) {
        // A read that only saves a later one (a scan's window over several
        // frames) may fail unseen when the reads it stood for then succeed
        // on their own: the run must then be the clean one.
        EXPECT_EQ(log.answers, clean.answers) << "the fault went unreported: " << testing::PrintToString(log.answers);
        EXPECT_EQ(first_difference(after.sqd, clean_files.sqd), -1);
      } else {
        ++failed_runs;
      }
    }
    std::printf("%s, %s: %ld calls failed in turn, %d runs reported a failure\n", s.name, sys_fault_name(fault),
                calls, failed_runs);
  }
}

INSTANTIATE_TEST_SUITE_P(Areas, FaultBelowTheLayer, testing::Values(plain_area(), own_id_area(), batched(plain_area()),
                                                         batched(own_id_area())),
                         [](const testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });

}  // namespace
