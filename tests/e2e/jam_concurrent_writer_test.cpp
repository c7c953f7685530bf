// KESTRAN links a JAM area of 150,000 records while another program
// changes it during write-back as the current Unix writers do
// (tools/jam_tosser.h): it appends messages, deletes messages, marks
// messages read by rewriting their headers from the copy it read before
// KESTRAN started (which takes away the links KESTRAN wrote into them), and
// moves headers to the end of .jhr. The other program keeps its copy of
// .jhr and .jdx with its own writes applied: the area as it would be had
// KESTRAN never run.
//
// Afterwards the area must pass the layer's checks; the files may differ
// from that copy only in mod_counter and in the link bytes of headers that
// were live when KESTRAN opened the area; each live header there holds
// either the other program's links or exactly the links that a run on the
// untouched area gives (so no link names a message by the wrong number);
// every reply_to KESTRAN wrote names the message whose MSGID its REPLY
// names. A second run on the quiet area must then leave it equal to one
// uninterrupted run on the same final messages (the copy, with the
// reply_to links KESTRAN wrote to messages deleted since, which are kept).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kestran_process.h"
#include "msgbase/jam_format.h"
#include "support/e2e_checks.h"
#include "support/jam_area_checks.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/jam_tosser.h"

namespace {

constexpr uint32_t kRecords = 150000;
// Longest wait for a progress line.
constexpr double kLineTimeoutMs = 60000;
// The other program's pause between two changes, in microseconds: short
// enough for hundreds of changes during write-back, long enough that
// KESTRAN's polls for the lock find it free between them.
constexpr long kPauseMicros[2] = {50, 600};
// Share of the deletes, rewrites and moves aimed at headers that KESTRAN
// rewrites (the rest at any record).
constexpr double kAimedShare = 0.8;

// How one trial's other program divides its changes (weights out of their sum).
struct WriterCase {
  uint32_t seed;
  int append, remove, rewrite, move;
};

void PrintTo(const WriterCase& c, std::ostream* os) {
  *os << "seed " << c.seed << ": " << c.append << " " << c.remove << " " << c.rewrite << " " << c.move;
}

uint32_t word(const std::string& s, std::size_t at) { return get_le32(reinterpret_cast<const uint8_t*>(s.data()), at); }
void set_word(std::string& s, std::size_t at, uint32_t v) { put_le32(reinterpret_cast<uint8_t*>(s.data()), at, v); }

// The three files of an area.
struct Images {
  std::string jhr, jdt, jdx;
};

Images read_images(const std::string& base) {
  return Images{read_file(base + ".jhr"), read_file(base + ".jdt"), read_file(base + ".jdx")};
}

bool write_images(const std::string& base, const Images& i) {
  return write_file(base + ".jhr", i.jhr) && write_file(base + ".jdt", i.jdt) && write_file(base + ".jdx", i.jdx);
}

// The "Updated N/M" of a run's standard output, or false.
bool updated_of(const std::string& out, int* updated, int* live) {
  const std::size_t at = out.rfind(" Updated ");
  return at != std::string::npos && std::sscanf(out.c_str() + at, " Updated %d/%d", updated, live) == 2;
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// Where two long texts first differ, and a little of each from there, for a failure message.
std::string difference(const std::string& a, const std::string& b) {
  const long at = first_difference(a, b);
  if (at < 0) return "equal";
  return "differ at byte " + std::to_string(at) + ": \"" + a.substr(std::size_t(at), 80) + "\" vs \"" +
         b.substr(std::size_t(at), 80) + "\"";
}

// Returns "" when the .jhr images `model` and `now` differ only in
// mod_counter and in the link bytes of headers that stand live at the same
// offset for the same record in `pristine` (the area KESTRAN opened) and in
// `now`: a header that the other program deleted or moved must hold what
// the other program wrote, which a write of KESTRAN's after that would
// change. Else the first other difference.
std::string diff_outside_links_kestran_may_write(const Images& model, const Images& now, const Images& pristine) {
  if (model.jhr.size() != now.jhr.size()) return "size changed";
  std::vector<bool> may_change(model.jhr.size(), false);
  for (std::size_t i = 8; i < 12; ++i) may_change[i] = true;
  const uint32_t base = word(pristine.jhr, 20);
  for (uint32_t r = 0; r < pristine.jdx.size() / kJamIndexRecordSize; ++r) {
    const uint32_t at = jam_live_offset(pristine.jhr, pristine.jdx, base + r);
    if (at == 0 || jam_live_offset(now.jhr, now.jdx, base + r) != at) continue;
    for (std::size_t i = at + kJamReplyToOffset; i < at + kJamReplyNextOffset + 4; ++i) may_change[i] = true;
  }
  for (std::size_t i = 0; i < model.jhr.size(); ++i) {
    if (model.jhr[i] != now.jhr[i] && !may_change[i]) return "byte " + std::to_string(i) + " changed";
  }
  return "";
}

// Number of records whose links differ between the two areas.
int differing_records(const Images& a, const Images& b) {
  const std::vector<JamRecordLinks> x = jam_record_links(a.jhr, a.jdx), y = jam_record_links(b.jhr, b.jdx);
  int n = x.size() == y.size() ? 0 : -1;
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) n += x[i] == y[i] ? 0 : 1;
  return n;
}

// What the other program did, from its log.
struct WriterLog {
  std::set<uint32_t> appended, deleted, rewritten, moved;
  int busy = 0;  // deletes refused because the lock was held
};

WriterLog read_log(const std::string& path) {
  WriterLog log;
  std::ifstream in(path);
  char op;
  uint32_t n;
  while (in >> op >> n) {
    switch (op) {
      case 'a': log.appended.insert(n); break;
      case 'd': log.deleted.insert(n); break;
      case 'r': log.rewritten.insert(n); break;
      case 'm': log.moved.insert(n); break;
      case 'b': ++log.busy; break;
    }
  }
  return log;
}

// Sleeps `micros` microseconds.
void pause_micros(long micros) {
  struct timespec t = {0, micros * 1000};
  nanosleep(&t, nullptr);
}

// The other program, in a forked child: opens the area (reading .jhr and
// .jdx whole, and .jdt for its model of the texts), tells `ready` and waits
// for `go`; then changes the area until `stop` reports the end (its write
// end closed): appends answering random MSGIDs of `msgids`, and deletes,
// rewrites and moves of the numbers of `aimed` or of any record. It logs each
// change done ("a N", "d N", "r N", "m N", "b N" for a refused delete) to
// DIR/log and, at the end, its copy of the area to DIR/model.*. Never returns.
[[noreturn]] void run_writer(const std::string& area, const std::string& dir, const WriterCase& c,
                             const std::vector<std::string>& msgids, const std::vector<uint32_t>& aimed, int ready,
                             int go, int stop) {
  std::mt19937 rng(c.seed);
  JamTosserArea a;
  std::FILE* log = std::fopen((dir + "/log").c_str(), "w");
  std::string jdt = read_file(area + ".jdt");
  if (!log || !jam_tosser_open(area, &a)) _exit(2);
  const uint32_t base = jam_tosser_base(a), records = jam_tosser_records(a);
  char c1 = 'R';
  if (write(ready, &c1, 1) != 1 || read(go, &c1, 1) != 1) _exit(3);
  std::uniform_int_distribution<long> pause(kPauseMicros[0], kPauseMicros[1]);
  std::uniform_real_distribution<double> share(0.0, 1.0);
  const int total = c.append + c.remove + c.rewrite + c.move;
  for (uint32_t serial = 1;; ++serial) {
    pause_micros(pause(rng));
    struct pollfd p = {stop, POLLIN, 0};
    if (poll(&p, 1, 0) != 0) break;
    const int op = int(rng() % uint32_t(total));
    const uint32_t target =
        share(rng) < kAimedShare ? aimed[rng() % aimed.size()] : base + uint32_t(rng() % records);
    if (op < c.append) {
      char id[32];
      std::snprintf(id, sizeof id, "2:9999/1 %08x", serial);
      JamAreaMessage m = jam_message("Tosser", "Tossed", id, msgids[rng() % msgids.size()]);
      m.text = "Tossed while linking, serial " + std::to_string(serial) + ".\r";
      const uint32_t n = jam_tosser_append(a, m);
      if (n == 0) _exit(4);
      jdt += m.text;
      std::fprintf(log, "a %u\n", n);
      continue;
    }
    JamTosserResult r;
    char what;
    if (op < c.append + c.remove) {
      r = jam_tosser_delete(a, target);
      what = r == JamTosserResult::kBusy ? 'b' : 'd';
    } else if (op < c.append + c.remove + c.rewrite) {
      r = jam_tosser_rewrite(a, target);
      what = 'r';
    } else {
      r = jam_tosser_move(a, target, JamSubfieldValue{kJamSubUnknownKludge, "MOVED: " + std::to_string(serial)});
      what = 'm';
    }
    if (r == JamTosserResult::kFailed) _exit(5);
    if (r == JamTosserResult::kDone || r == JamTosserResult::kBusy) std::fprintf(log, "%c %u\n", what, target);
  }
  const bool saved = write_file(dir + "/model.jhr", a.jhr_copy) && write_file(dir + "/model.jdx", a.jdx_copy) &&
                     write_file(dir + "/model.jdt", jdt);
  jam_tosser_close(&a);
  _exit(std::fclose(log) == 0 && saved ? 0 : 6);
}

class JamConcurrentWriter : public testing::TestWithParam<WriterCase> {};

TEST_P(JamConcurrentWriter, EveryLinkIsTheOtherProgramsOrTheRightOne) {
  const WriterCase c = GetParam();
  TempDir dir;
  const std::string area = dir / "echo";
  const ProgramResult gen = run_sqtool({"gen", "--jam", area, "--count", std::to_string(kRecords), "--seed",
                                        std::to_string(c.seed)});
  ASSERT_EQ(gen.status, 0) << gen.err;
  const Images pristine = read_images(area);

  // The run on the untouched area: the links KESTRAN is to write, and the headers it rewrites.
  ASSERT_EQ(mkdir((dir / "ref1").c_str(), 0755), 0);
  const std::string ref1 = dir / "ref1/echo";
  ASSERT_TRUE(write_images(ref1, pristine));
  ProgramResult r1 = run_kestran({ref1});
  ASSERT_EQ(r1.status, 0);
  r1.err = replaced(r1.err, ref1, area);
  int ref_updated = 0, ref_live = 0;
  ASSERT_TRUE(updated_of(r1.out, &ref_updated, &ref_live)) << r1.out;
  const Images linked = read_images(ref1);
  const uint32_t base = word(pristine.jhr, 20);
  std::vector<uint32_t> aimed;
  std::vector<std::string> msgids;
  const std::vector<JamRecordLinks> before = jam_record_links(pristine.jhr, pristine.jdx);
  const std::vector<JamRecordLinks> right = jam_record_links(linked.jhr, linked.jdx);
  for (uint32_t i = 0; i < kRecords; ++i) {
    if (!(before[i] == right[i])) aimed.push_back(base + i);
    const uint32_t offset = jam_live_offset(pristine.jhr, pristine.jdx, base + i);
    if (offset) msgids.push_back(jam_subfield_at(pristine.jhr, offset, kJamSubMsgid));
  }
  ASSERT_EQ(int(aimed.size()), ref_updated);

  // The other program opens the area before KESTRAN starts and changes it
  // once KESTRAN's write-back has begun.
  int ready[2], go[2], stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(stop), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    close(stop[1]);
    run_writer(area, dir.path, c, msgids, aimed, ready[1], go[0], stop[0]);
  }
  close(stop[0]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const pid_t kestran = start_kestran({area}, dir / "out", dir / "err");
  ASSERT_GT(kestran, 0);
  const bool writing = wait_for_text(dir / "out", "Write\r", kLineTimeoutMs);
  const double write_start = now_ms();
  if (!writing) kill(kestran, SIGKILL);
  ASSERT_EQ(write(go[1], &byte, 1), 1);
  const int kestran_status = wait_process(kestran);
  const double write_back = now_ms() - write_start;
  close(stop[1]);
  ASSERT_EQ(wait_process(writer), 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  ASSERT_TRUE(writing) << "write-back never began: " << read_file(dir / "out");
  ASSERT_EQ(kestran_status, 0);
  const WriterLog log = read_log(dir / "log");
  const Images model = read_images(dir / "model");
  const Images now = read_images(area);

  // The run's output: its pass of the area as opened, the duplicate
  // warnings of the untouched area, and the count of headers left alone
  // because the other program changed them; those and the headers written
  // are the ones the untouched run rewrites.
  const std::string out = read_file(dir / "out"), err = read_file(dir / "err");
  int updated = -1, live = -1;
  ASSERT_TRUE(updated_of(out, &updated, &live)) << out;
  EXPECT_EQ(without_summary(out, ref_live, updated), kBanner + pass_output(area, "Link", updated, ref_live));
  int left = 0;
  const std::string left_line = " headers were changed by another program during the run: left for the next run.\n";
  if (err.size() > r1.err.size()) {
    const std::string tail = err.substr(r1.err.size());
    const std::string head = "\nWARNING: (" + area + ") ";
    ASSERT_EQ(tail.compare(0, head.size(), head), 0) << tail;
    ASSERT_EQ(std::sscanf(tail.c_str() + head.size(), "%d", &left), 1) << tail;
    EXPECT_EQ(tail, head + std::to_string(left) + left_line);
  }
  EXPECT_TRUE(err.compare(0, r1.err.size(), r1.err) == 0) << difference(err, r1.err);
  EXPECT_EQ(updated + left, ref_updated);

  // The layer reads every record; .jdx and .jdt are the other program's;
  // .jhr is too, outside mod_counter and the link bytes of headers live at open.
  uint32_t live_now = 0;
  EXPECT_EQ(jam_area_fault(area, &live_now), "");
  EXPECT_TRUE(now.jdx == model.jdx) << ".jdx differs from the other program's at byte " << first_difference(now.jdx, model.jdx);
  EXPECT_TRUE(now.jdt == model.jdt) << ".jdt differs from the other program's";
  ASSERT_EQ(diff_outside_links_kestran_may_write(model, now, pristine), "");
  ASSERT_EQ(now.jdx.size(), pristine.jdx.size() + log.appended.size() * kJamIndexRecordSize);

  // Each live header holds the other program's links or the right ones, and
  // each reply_to KESTRAN wrote names the message its REPLY names.
  const std::vector<JamRecordLinks> final_links = jam_record_links(now.jhr, now.jdx);
  const std::vector<JamRecordLinks> theirs = jam_record_links(model.jhr, model.jdx);
  ASSERT_EQ(final_links.size(), theirs.size());
  int kept = 0, unlinked = 0, taken_away = 0, replies_checked = 0, to_deleted = 0;
  uint32_t live_model = 0;
  std::vector<std::pair<uint32_t, uint32_t>> kept_to_deleted;  // (record index, reply_to)
  for (std::size_t i = 0; i < final_links.size(); ++i) {
    const uint32_t number = base + uint32_t(i);
    SCOPED_TRACE("message " + std::to_string(number));
    ASSERT_EQ(final_links[i].state, theirs[i].state);
    if (final_links[i].state != 'L') continue;
    ++live_model;
    if (final_links[i] == theirs[i]) {
      if (i < right.size() && !(theirs[i] == right[i])) {
        ++unlinked;
        // A header rewritten in place keeps its record: KESTRAN wrote it,
        // and the stale copy took the links away again.
        if (log.rewritten.count(number) && !log.moved.count(number)) ++taken_away;
      }
      continue;
    }
    ASSERT_LT(i, right.size()) << "a message of the other program was linked";
    ASSERT_EQ(final_links[i], right[i]);
    ++kept;
    const uint32_t to = final_links[i].reply_to;
    if (to == theirs[i].reply_to) continue;
    const uint32_t offset = jam_live_offset(now.jhr, now.jdx, number);
    const std::string reply = jam_subfield_at(now.jhr, offset, kJamSubReplyId);
    ASSERT_FALSE(reply.empty());
    const uint32_t parent = jam_live_offset(now.jhr, now.jdx, to);
    if (parent == 0) {
      EXPECT_EQ(log.deleted.count(to), 1u) << "reply_to " << to << " names no message the other program deleted";
      EXPECT_EQ(jam_subfield_at(pristine.jhr, jam_live_offset(pristine.jhr, pristine.jdx, to), kJamSubMsgid), reply);
      kept_to_deleted.emplace_back(uint32_t(i), to);
      ++to_deleted;
    } else {
      EXPECT_EQ(jam_subfield_at(now.jhr, parent, kJamSubMsgid), reply) << "reply_to " << to;
      ++replies_checked;
    }
  }
  EXPECT_EQ(live_now, live_model);
  EXPECT_LE(kept, updated);
  EXPECT_GT(replies_checked, 10000);

  // The next run on the quiet area, and one uninterrupted run on the same
  // final messages: the other program's copy, with the reply_to links to
  // messages deleted since that the first run wrote (and that are kept).
  const ProgramResult next = run_kestran({area});
  EXPECT_EQ(next.status, 0);
  int next_updated = 0, next_live = 0;
  ASSERT_TRUE(updated_of(next.out, &next_updated, &next_live)) << next.out;
  EXPECT_EQ(next_live, int(live_model));
  ASSERT_EQ(mkdir((dir / "ref2").c_str(), 0755), 0);
  const std::string ref2 = dir / "ref2/echo";
  Images final_messages = model;
  for (const auto& [i, to] : kept_to_deleted) {
    set_word(final_messages.jhr, jam_live_offset(model.jhr, model.jdx, base + i) + kJamReplyToOffset, to);
  }
  ASSERT_TRUE(write_images(ref2, final_messages));
  const ProgramResult r2 = run_kestran({ref2});
  EXPECT_EQ(r2.status, 0);
  EXPECT_TRUE(next.err == replaced(r2.err, ref2, area)) << difference(next.err, replaced(r2.err, ref2, area));
  const Images settled = read_images(area), reference = read_images(ref2);
  EXPECT_TRUE(settled.jdx == reference.jdx && settled.jdt == reference.jdt);
  std::string settled_jhr = settled.jhr;
  set_word(settled_jhr, 8, word(reference.jhr, 8));
  EXPECT_EQ(first_difference(settled_jhr, reference.jhr), -1)
      << differing_records(settled, reference) << " records differ in their links";

  std::printf("seed %u: write-back %.0f ms; %zu appended, %zu deleted (%d deletes refused: lock held), %zu rewritten, "
              "%zu moved; %d headers rewritten, %d left for the next run, %d still without their links (%d taken away by "
              "stale rewrites); "
              "%d reply_to links checked, %d to messages deleted since; the next run rewrote %d\n",
              c.seed, write_back, log.appended.size(), log.deleted.size(), log.busy, log.rewritten.size(),
              log.moved.size(), updated, left, unlinked, taken_away, replies_checked, to_deleted, next_updated);
  // The trial must have raced write-back as it claims.
  EXPECT_GT(log.appended.size() + log.deleted.size() + log.rewritten.size() + log.moved.size(), 20u);
  if (c.rewrite > 0) {
    EXPECT_GT(taken_away, 0);
  }
  if (c.move > 0 || c.remove > 0) {
    EXPECT_GT(left, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Trials, JamConcurrentWriter,
                         testing::Values(WriterCase{1, 1, 1, 1, 1}, WriterCase{2, 0, 0, 3, 1}, WriterCase{3, 2, 3, 0, 0},
                                         WriterCase{4, 1, 1, 2, 2}),
                         [](const testing::TestParamInfo<WriterCase>& p) { return "Seed" + std::to_string(p.param.seed); });

// Another program moves a header after KESTRAN opened the area and before
// its scan reads it: the message keeps its number and its record names the
// moved copy, while its old copy, where the index pointed at open, is
// marked deleted. Message 990 holds the MSGID that message 10 holds too,
// and message 995 answers it; the move is made right after the scan's
// first window of headers (the third read of the run; the log shows that
// the old copy is read only after it). The message is still there, so it
// keeps its MSGID: 995 is linked to 990, not to 10 (a reply_to that every
// later run would keep). 990's own update is refused, its record having
// changed since open, and left for the next run, after which the area
// equals one uninterrupted run on the moved area.
TEST(JamMovedDuringScan, AMovedHeaderKeepsItsMsgid) {
  TempDir dir;
  std::string description;
  for (int i = 1; i <= 1000; ++i) {
    const std::string id = i == 10 || i == 990 ? "dup" : std::to_string(i);
    description += "message\nfrom: Sysop\nsubject: About " + std::to_string(i) + "\nmsgid: 2:5020/1 " + id + "\n";
    if (i == 995) description += "reply: 2:5020/1 dup\n";
    description += "pid: test 1\ntext: Hello.\n";
  }
  ASSERT_TRUE(write_file(dir / "area.txt", description));
  for (const char* sub : {"live", "moved", "ref"}) {
    ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
  }
  const std::string area = dir / "live/echo", moved = dir / "moved/echo", ref = dir / "ref/echo";
  ASSERT_EQ(run_sqtool({"write", "--jam", dir / "area.txt", area}).status, 0);
  const Images pristine = read_images(area);
  const uint32_t old_offset = jam_live_offset(pristine.jhr, pristine.jdx, 990);
  ASSERT_GT(old_offset, 2u * 65536) << "the header must lie past the scan's first window";
  ASSERT_TRUE(write_images(moved, pristine));
  JamTosserArea other;
  ASSERT_TRUE(jam_tosser_open(moved, &other));
  ASSERT_EQ(jam_tosser_move(other, 990, JamSubfieldValue{kJamSubTzutc, "0300"}), JamTosserResult::kDone);
  jam_tosser_close(&other);
  ASSERT_TRUE(write_images(ref, read_images(moved)));
  const ProgramResult uninterrupted = run_kestran({ref});
  ASSERT_EQ(uninterrupted.err, "\nWARNING: (" + ref + ") 1 MSGID dupes: 2:5020/1 dup\n");
  const Images reference = read_images(ref);
  ASSERT_EQ(jam_record_links(reference.jhr, reference.jdx)[994].reply_to, 990u);

  ProgramResult r;
  {
    ScopedEnv preload("LD_PRELOAD", std::string(CALL_LOG_SHIM) + " " + REPLACE_FILES_SHIM);
    ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0");
    ScopedEnv log("KESTRAN_TEST_CALL_LOG", dir / "calls");
    ScopedEnv after("KESTRAN_TEST_REPLACE_AFTER_PREAD", "3");
    ScopedEnv from("KESTRAN_TEST_REPLACE_FROM", dir / "moved");
    ScopedEnv into("KESTRAN_TEST_REPLACE_INTO", dir / "live");
    r = run_kestran({area});
  }
  EXPECT_EQ(r.status, 0);
  // The old copy was read only after the move.
  std::istringstream calls(read_file(dir / "calls"));
  std::string what;
  int fd = 0, preads = 0, covering = -1;
  long long at = 0, length = 0, done = 0;
  while (calls >> what >> fd) {
    if (what == "lock" || what == "unlock") continue;
    calls >> at >> length >> done;
    if (what != "pread") continue;
    ++preads;
    if (covering < 0 && at <= old_offset && at + done >= old_offset + 76) covering = preads;
  }
  ASSERT_GT(covering, 3) << "the old copy was read before the move";

  EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", 1, 1000));
  EXPECT_EQ(r.err, "\nWARNING: (" + area + ") 1 MSGID dupes: 2:5020/1 dup\n\nWARNING: (" + area +
                       ") 1 headers were changed by another program during the run: left for the next run.\n");
  const Images after_run = read_images(area);
  EXPECT_EQ(jam_record_links(after_run.jhr, after_run.jdx)[994].reply_to, 990u);
  ASSERT_EQ(run_kestran({area}).status, 0);
  const Images settled = read_images(area);
  EXPECT_TRUE(settled.jdx == reference.jdx && settled.jdt == reference.jdt);
  std::string settled_jhr = settled.jhr;
  set_word(settled_jhr, 8, word(reference.jhr, 8));
  EXPECT_EQ(first_difference(settled_jhr, reference.jhr), -1) << differing_records(settled, reference)
                                                              << " records differ in their links";
}

}  // namespace
