// Faults below the JAM layer: every system call that opening an area, a
// scan (read opens, read-again opens and their subfields), the link updates
// (one by one, or in a batch under one area_lock) and the close make is
// failed in turn, one per run, with EIO, ENOSPC, a short transfer or EINTR.
// After each run the area lock must be free, the index and the texts as
// before, every byte of .jhr outside mod_counter and the link bytes of the
// headers as before, each header's links either as before or as the
// undisturbed run left them, mod_counter between its old value and the
// undisturbed run's, and no failure may be taken for another program's
// lock. An EIO or ENOSPC that struck must show as the failure value of some
// call, unless it hit a read that only saved later ones and the run then
// ends as the undisturbed one; a short transfer or an EINTR must not show
// at all: every call answers as in the undisturbed run, and the files end
// the same.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fault_run_log.h"
#include "jam_fixture.h"
#include "msgbase/jam_format.h"
#include "msgbase/msgbase.h"
#include "squish_fixture.h"  // probe_lock
#include "support/msgbase_syscall_faults.h"
#include "support/temp_dir.h"

namespace {

// Bytes of the three link fields of a JAM header.
constexpr std::size_t kLinkBytes = 12;

// One update of the scenario: message `n` gets the three links.
struct Update {
  uint32_t n;
  uint32_t to;
  uint32_t first;
  uint32_t next;
};

struct Scenario {
  const char* name;
  std::vector<JamAreaMessage> messages;
  std::vector<Update> updates;
  bool batched = false;  // the updates run under one area_lock, as write-back makes them
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

bool lock_free(const std::string& jhr) { return probe_lock(jhr, 0).type == F_UNLCK; }

// Opens message n in `mode` and notes what it gives: the failure value when
// it does not open (no message is no failure), else the header read and the
// MSGID subfield.
void read_message(RunLog* log, AreaHandle* area, uint16_t mode, uint32_t n) {
  const std::string m = (mode == kOpenRead ? " read " : " read again ") + std::to_string(n);
  MessageHandle* msg = message_open(area, mode, n);
  if (!msg) {
    const int32_t why = update_failure(area);
    note(log, "open" + m + " why " + std::to_string(why), why == kOpenNoMessage);
    return;
  }
  note(log, "open" + m, true);
  MessageHeader h;
  note_status(log, "header" + m, message_read(msg, &h, 0, 0, nullptr, 0, nullptr), -1);
  char msgid[64];
  const int32_t len = message_subfield(msg, kJamMsgidSubfield, msgid, sizeof msgid);
  log->answers.push_back("msgid" + m + " " + std::to_string(len) + " " + msgid);
  note_status(log, "close" + m, message_close(msg), -1);
}

// Opens the area, reads every message as the scan does (and again), makes
// the updates as write-back does (re-read under the lock, set the links,
// write) and closes the area, going on after each failure as the linker would.
RunLog run_scenario(const std::string& base, const Scenario& s) {
  RunLog log;
  const std::string jhr = base + ".jhr";
  AreaHandle* area = open_jam(base);
  note(&log, "area_open", area != nullptr);
  if (!area) return log;
  const int32_t count = message_count(area);
  log.answers.push_back("count " + std::to_string(count));
  for (int32_t n = 1; n <= count; ++n) {
    read_message(&log, area, kOpenRead, uint32_t(n));
    read_message(&log, area, kOpenReread, uint32_t(n));
  }
  bool batch_held = false;
  if (s.batched) {
    const int16_t locked = area_lock(area, s.updates.front().n, s.updates.back().n);
    note_status(&log, "area_lock", locked, -1);
    batch_held = locked == 0;
    if (!batch_held) note_why(&log, area);
    if (!batch_held && !lock_free(jhr)) log.lock_left.push_back("failed area_lock");
  }
  for (const Update& u : s.updates) {
    if (s.batched && !batch_held) break;  // write-back gives the batch up
    const std::string m = " " + std::to_string(u.n);
    MessageHandle* msg = message_open(area, kOpenUpdate, u.n);
    note(&log, "open update" + m, msg != nullptr);
    if (!msg) {
      note_why(&log, area);
      if (!batch_held && !lock_free(jhr)) log.lock_left.push_back("failed update open" + m);
      continue;
    }
    MessageHeader h;
    const int32_t read = message_read(msg, &h, 0, 0, nullptr, 0, nullptr);
    note_status(&log, "read update" + m, read, -1);
    if (read == 0) {
      set_jam_reply_to(h, u.to);
      set_jam_reply_1st(h, u.first);
      set_jam_reply_next(h, u.next);
      note_status(&log, "write" + m, message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), -1);
    }
    const int16_t closed = message_close(msg);
    note_status(&log, "close update" + m, closed, -1);
    // A failed unlock leaves the lock to the area's close; in a batch the
    // lock stays held until area_unlock.
    if (closed == 0 && !batch_held && !lock_free(jhr)) log.lock_left.push_back("close update" + m);
  }
  if (batch_held) {
    const int16_t unlocked = area_unlock(area);
    note_status(&log, "area_unlock", unlocked, -1);
    if (unlocked == 0 && !lock_free(jhr)) log.lock_left.push_back("area_unlock");
  }
  note(&log, "area_close", area_close(area) == 0);
  if (!lock_free(jhr)) log.lock_left.push_back("area_close");
  return log;
}

// "" when each header's link bytes in `after` equal those of `before` or
// of `clean`, else the first message whose links are neither.
std::string torn_links(const JamSnapshot& before, const JamSnapshot& clean, const JamSnapshot& after) {
  for (uint32_t n = 1; n * 8 <= before.jdx.size(); ++n) {
    const uint64_t at = uint64_t(jam_record_offset(before.jdx, n)) + kJamReplyToOffset;
    if (at + kLinkBytes > before.jhr.size()) continue;
    const std::string now = after.jhr.substr(at, kLinkBytes);
    if (now != before.jhr.substr(at, kLinkBytes) && now != clean.jhr.substr(at, kLinkBytes))
      return "links of message " + std::to_string(n) + " are torn";
  }
  return "";
}

// The fixture's five messages (live 1, 2 and 5, whose header was moved; 3
// deleted, 4 purged), each live one updated.
Scenario plain_area() {
  return Scenario{"PlainHeaders", jam_five_messages(), {{1, 0, 2, 0}, {2, 1, 0, 5}, {5, 1, 0, 0}}};
}

// Message 2 has subfields longer than one short read, which a read on its
// own fetches with a second read; base_msg_num is not 1 in the headers.
Scenario long_header_area() {
  std::vector<JamAreaMessage> m = jam_five_messages();
  m[1].subfields.push_back({kJamSubSeenBy, std::string(3000, 's')});
  return Scenario{"LongHeader", m, {{2, 1, 0, 0}, {5, 1, 0, 0}, {1, 0, 2, 0}}};
}

Scenario batched(Scenario s) {
  s.name = s.name == std::string("PlainHeaders") ? "PlainHeadersBatched" : "LongHeaderBatched";
  s.batched = true;
  std::sort(s.updates.begin(), s.updates.end(), [](const Update& a, const Update& b) { return a.n < b.n; });
  return s;
}

class JamFaultBelowTheLayer : public testing::TestWithParam<Scenario> {};

TEST_P(JamFaultBelowTheLayer, EveryCallFailedInTurn) {
  const Scenario& s = GetParam();
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, s.messages));
  const JamSnapshot before = jam_snapshot(base);

  // The undisturbed run: its answers and files are what short transfers
  // and EINTR must give too.
  sys_faults_arm(SysFault::kEio, 0);
  const RunLog clean = run_scenario(base, s);
  sys_faults_disarm();
  const JamSnapshot clean_files = jam_snapshot(base);
  ASSERT_EQ(clean.failures, 0) << testing::PrintToString(clean.answers);
  ASSERT_NE(clean_files.jhr, before.jhr);
  const uint32_t counter_before = jam_mod_counter(before.jhr);
  const uint32_t counter_clean = jam_mod_counter(clean_files.jhr);
  ASSERT_EQ(counter_clean, counter_before + (s.batched ? 1 : uint32_t(s.updates.size())));

  for (SysFault fault : {SysFault::kEio, SysFault::kEnospc, SysFault::kShort, SysFault::kEintr}) {
    sys_faults_arm(fault, 0);
    ASSERT_TRUE(jam_restore(base, before));
    run_scenario(base, s);
    const long calls = sys_faults_counted();
    sys_faults_disarm();
    ASSERT_GT(calls, 0) << sys_fault_name(fault);
    int failed_runs = 0;
    for (long nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(std::string(sys_fault_name(fault)) + " at call " + std::to_string(nth) + " of " +
                   std::to_string(calls));
      ASSERT_TRUE(jam_restore(base, before));
      sys_faults_arm(fault, nth);
      const RunLog log = run_scenario(base, s);
      const char* fired = sys_fault_fired();
      sys_faults_disarm();
      ASSERT_NE(fired, nullptr);
      SCOPED_TRACE(std::string("in ") + fired);
      const JamSnapshot after = jam_snapshot(base);
      EXPECT_EQ(log.lock_left, std::vector<std::string>{});
      EXPECT_FALSE(log.busy) << "a failed call was taken for another program's lock";
      EXPECT_EQ(diff_outside_jam_links(before.jhr, after.jhr, before.jdx), "");
      EXPECT_TRUE(after.jdx == before.jdx) << "index changed";
      EXPECT_TRUE(after.jdt == before.jdt) << "texts changed";
      EXPECT_EQ(torn_links(before, clean_files, after), "");
      const uint32_t counter = jam_mod_counter(after.jhr);
      EXPECT_TRUE(counter >= counter_before && counter <= counter_clean) << "mod_counter " << counter;
      if (fault == SysFault::kShort || fault == SysFault::kEintr) {
        EXPECT_EQ(log.answers, clean.answers);
        EXPECT_EQ(first_difference(after.jhr, clean_files.jhr), -1);
      } else if (log.failures == 0) {
        // A read that only saves later ones (a window over several headers,
        // a batch's records) may fail unseen when the reads it stood for
        // then succeed on their own: the run must then be the clean one.
        EXPECT_EQ(log.answers, clean.answers) << "the fault went unreported: " << testing::PrintToString(log.answers);
        EXPECT_EQ(first_difference(after.jhr, clean_files.jhr), -1);
      } else {
        ++failed_runs;
      }
    }
    std::printf("%s, %s: %ld calls failed in turn, %d runs reported a failure\n", s.name, sys_fault_name(fault),
                calls, failed_runs);
  }
}

INSTANTIATE_TEST_SUITE_P(Areas, JamFaultBelowTheLayer,
                         testing::Values(plain_area(), long_header_area(), batched(plain_area()),
                                         batched(long_header_area())),
                         [](const testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });

}  // namespace
