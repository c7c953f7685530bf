// Old damage in a JAM area, run after run: a table of damaged headers in a
// 40-message area (a header whose subfields run over the next one, over
// several, past the end of the file, or fill it exactly while covering the
// next header; two index records that name one header). Each damaged header
// costs only itself: it is counted, and named, in the could-not-be-read
// warning, it is never written, it takes no part in the threads, and every
// other header is linked exactly as in the same area without the damaged
// records. Three runs in a row print the same warning, nothing is blamed on
// another program, and the second and third runs write nothing. -C clears
// every sound header, and with LinkWithImportLog kill a run whose only
// trouble is old damage deletes the import log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/e2e_checks.h"
#include "support/jam_area_checks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kMessages = 40;

// Message i (2..40) answers message i / 2: every message but the leaves has
// two replies, so that a damaged one has a parent and children.
std::string tree_description() {
  std::string d;
  for (uint32_t i = 1; i <= kMessages; ++i) {
    d += "message\nfrom: Sysop\nsubject: About " + std::to_string(i) + "\nmsgid: 2:5020/1 " + std::to_string(i) + "\n";
    if (i > 1) d += "reply: 2:5020/1 " + std::to_string(i / 2) + "\n";
    d += "text: Hello.\n";
  }
  return d;
}

struct Files {
  std::string jhr;
  std::string jdx;
};

uint32_t header_at(const Files& f, uint32_t n) { return jam_record_offset(f.jdx, n); }
uint32_t subfield_len(const Files& f, uint32_t n) { return get32(f.jhr, header_at(f, n) + 8); }
void set_subfield_len(Files& f, uint32_t n, uint32_t len) { put32(f.jhr, header_at(f, n) + 8, len); }

struct DamageCase {
  const char* name;
  std::function<void(Files&)> damage;
  std::vector<uint32_t> damaged;  // the records that may not be read, ascending
};

// Header 5 claims bytes up to `end` (an offset in the file).
void claim_up_to(Files& f, uint64_t end) { set_subfield_len(f, 5, uint32_t(end - header_at(f, 5) - 76)); }

std::vector<DamageCase> damage_cases() {
  return {
      {"SubfieldsOverTheNextHeader", [](Files& f) { claim_up_to(f, header_at(f, 6) + 10); }, {5}},
      // Message 5 claims the bytes of messages 6 to 8 and part of 9.
      {"SubfieldsOverSeveralHeaders", [](Files& f) { claim_up_to(f, header_at(f, 9) + 40); }, {5}},
      {"SubfieldsPastTheEndOfTheFile", [](Files& f) { claim_up_to(f, f.jhr.size() + 1); }, {5}},
      // Header 5's last subfield grows over the whole of header 6, so that
      // its subfields fill subfield_len exactly: it is damaged by the header
      // inside it alone.
      {"SubfieldsFillingExactlyOverTheNextHeader",
       [](Files& f) {
         const uint32_t at = header_at(f, 5);
         const uint32_t grow = header_at(f, 7) - header_at(f, 6);
         uint32_t p = 0, last = 0;
         while (p < subfield_len(f, 5)) {
           last = p;
           p += 8 + get32(f.jhr, at + 76 + p + 4);
         }
         put32(f.jhr, at + 76 + last + 4, get32(f.jhr, at + 76 + last + 4) + grow);
         set_subfield_len(f, 5, subfield_len(f, 5) + grow);
       },
       {5}},
      // Record 6 names header 5, which carries number 5: record 5 owns it.
      {"TwoRecordsNameOneHeader", [](Files& f) { put32(f.jdx, 5 * 8 + 4, header_at(f, 5)); }, {6}},
  };
}

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class JamDamageRun : public testing::TestWithParam<DamageCase> {
 protected:
  TempDir dir;
  std::string area = dir / "echo";

  // Writes the area (linked once when `linked`), then damages it.
  Files make(const DamageCase& c, bool linked) {
    write_file(dir / "area.txt", tree_description());
    EXPECT_EQ(run_sqtool({"write", "--jam", dir / "area.txt", area}).status, 0);
    if (linked) {
      EXPECT_EQ(run_kestran({area}).status, 0);
    }
    Files f{read_file(area + ".jhr"), read_file(area + ".jdx")};
    c.damage(f);
    write_file(area + ".jhr", f.jhr);
    write_file(area + ".jdx", f.jdx);
    return f;
  }

  // The links of every record after one link run on the undamaged area
  // whose damaged records name no message (two 0xFFFFFFFF words).
  std::vector<JamRecordLinks> reference_links(const DamageCase& c) {
    const std::string ref = dir / "reference";
    write_file(dir / "reference.txt", tree_description());
    EXPECT_EQ(run_sqtool({"write", "--jam", dir / "reference.txt", ref}).status, 0);
    std::string jdx = read_file(ref + ".jdx");
    for (uint32_t n : c.damaged) {
      put32(jdx, (n - 1) * 8, 0xFFFFFFFFu);
      put32(jdx, (n - 1) * 8 + 4, 0xFFFFFFFFu);
    }
    write_file(ref + ".jdx", jdx);
    EXPECT_EQ(run_kestran({ref}).status, 0);
    return jam_record_links(read_file(ref + ".jhr"), jdx);
  }
};

TEST_P(JamDamageRun, EachDamagedHeaderCostsOnlyItselfRunAfterRun) {
  const DamageCase& c = GetParam();
  const Files damaged = make(c, false);
  const std::vector<JamRecordLinks> want = reference_links(c);
  const uint32_t live = kMessages - uint32_t(c.damaged.size());
  std::string jhr_after_first;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string before = read_file(area + ".jhr");
    const ProgramResult r = run_kestran({area});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, unreadable_warning(area, c.damaged, kMessages));
    const int updated = run == 1 ? int(live) : 0;
    EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", updated, int(live)));
    const std::string after = read_file(area + ".jhr");
    EXPECT_TRUE(read_file(area + ".jdx") == damaged.jdx);
    if (run > 1) {
      EXPECT_TRUE(after == before) << "byte " << first_difference(before, after) << " changed";
    }
    // Only the link bytes of the sound headers changed (mod_counter aside),
    // and they hold the reference's links.
    std::string expect_jhr = damaged.jhr;
    const std::vector<JamRecordLinks> got = jam_record_links(after, damaged.jdx);
    for (uint32_t n = 1; n <= kMessages; ++n) {
      const bool hurt = std::count(c.damaged.begin(), c.damaged.end(), n) == 1;
      if (hurt) continue;
      EXPECT_EQ(got[n - 1], want[n - 1]) << "record " << n;
      const uint32_t at = header_at(damaged, n);
      expect_jhr.replace(at + 24, 12, after, at + 24, 12);
    }
    expect_jhr.replace(8, 4, after, 8, 4);
    EXPECT_EQ(first_difference(expect_jhr, after), -1);
  }
}

TEST_P(JamDamageRun, ClearEmptiesEverySoundHeader) {
  const DamageCase& c = GetParam();
  const Files damaged = make(c, true);
  write_file(dir / "areas.bbs", "!" + area + " JAMECHO\n");
  const ProgramResult r = run_kestran({"-A" + dir / "areas.bbs", "-C"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, unreadable_warning(area, c.damaged, kMessages));
  const std::string after = read_file(area + ".jhr");
  const std::vector<JamRecordLinks> got = jam_record_links(after, damaged.jdx);
  for (uint32_t n = 1; n <= kMessages; ++n) {
    const uint32_t at = header_at(damaged, n);
    if (std::count(c.damaged.begin(), c.damaged.end(), n) == 1) {
      // (Unless the header is a sound record's, which the damaged one names too.)
      if (at != header_at(damaged, n - 1)) {
        EXPECT_EQ(after.substr(at, 76), damaged.jhr.substr(at, 76)) << "damaged record " << n << " was written";
      }
    } else {
      EXPECT_EQ(got[n - 1], (JamRecordLinks{'L', 0, 0, 0})) << "record " << n;
    }
  }
}

// Old damage is no work left for the next run: the import log goes.
TEST_P(JamDamageRun, OldDamageAloneLetsKillDeleteTheImportLog) {
  const DamageCase& c = GetParam();
  make(c, false);
  const std::string log = dir / "import.log";
  write_file(dir / "fido.cfg", "ImportLog " + log + "\nLinkWithImportLog kill\nEchoArea JAMECHO " + area + " -b Jam\n");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    write_file(log, "JAMECHO\n");
    const ProgramResult r = run_kestran({"--fidoconfig=" + dir / "fido.cfg", "--quiet"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, unreadable_warning(area, c.damaged, kMessages));
    EXPECT_EQ(access(log.c_str(), F_OK), -1) << "the import log was kept";
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, JamDamageRun, testing::ValuesIn(damage_cases()),
                         [](const testing::TestParamInfo<DamageCase>& p) { return std::string(p.param.name); });

}  // namespace
