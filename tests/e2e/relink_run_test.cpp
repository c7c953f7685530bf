// kestran --relink and sqtool check on real areas of both formats, run as a
// sysop runs them: an area packed by a renumbering packer (the newest
// messages kept and numbered from 1, each header's links copied as they
// were) and one with dangling, wrong and reader-made links. For each: sqtool
// check's exact report and status before and after; --relink --dry-run's
// lines and no byte changed; --relink's lines, and its files byte for byte
// those of -C followed by a link run on a copy (a JAM area's change counter
// aside, which the relink raises once); the headers it rewrote exactly those
// whose links changed; and a link run afterwards changing nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/e2e_checks.h"
#include "support/jam_area_checks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/area_writer.h"
#include "tools/jam_writer.h"

namespace {

// Squish message with MSGID test_msgid(msgid) (none for 0) and REPLY test_msgid(reply) (none for 0).
AreaMessage sq(unsigned msgid, unsigned reply = 0) {
  AreaMessage m;
  m.subject = "About " + std::to_string(msgid);
  if (msgid) m.control += "\x01MSGID:" + test_msgid(msgid);
  if (reply) m.control += "\x01REPLY:" + test_msgid(reply);
  m.control += "\x01PID: test";
  m.text = "Hello.\r";
  return m;
}

// JAM message with MSGID "2:5020/1 ID" and REPLY "2:5020/1 REPLY" (none for "").
JamAreaMessage jm(const std::string& id, const std::string& reply = "") {
  return jam_message("Sysop", "About " + id, "2:5020/1 " + id, reply.empty() ? "" : "2:5020/1 " + reply, "Hello.");
}

// The area of the pack cases: message n of 12 answers kAnswers[n] (0: none).
constexpr unsigned kAnswers[13] = {0, 0, 1, 1, 2, 0, 5, 4, 6, 5, 0, 10, 9};
// The pack keeps messages 5..12 and numbers them from 1.
constexpr unsigned kDropped = 4;
constexpr unsigned kOriginal = 12;

void write_squish(const std::string& area, const std::vector<AreaMessage>& msgs) {
  std::string err;
  ASSERT_TRUE(write_area(area, msgs, &err, ExistingArea::kReplace)) << err;
}

void write_jam(const std::string& area, const std::vector<JamAreaMessage>& msgs, uint32_t base = 1) {
  std::string err;
  JamAreaSettings settings;
  settings.base_msg_num = base;
  ASSERT_TRUE(write_jam_area(area, msgs, settings, &err, ExistingArea::kReplace)) << err;
}

// The pack of a Squish area that sorts and renumbers it: the twelve
// messages are linked, then the newest eight are written anew with unique
// ids from 1 and the links of their headers unchanged.
void packed_squish(const std::string& dir, const std::string& area) {
  const std::string original = dir + "/original";
  std::vector<AreaMessage> msgs;
  for (unsigned n = 1; n <= kOriginal; ++n) msgs.push_back(sq(n, kAnswers[n]));
  write_squish(original, msgs);
  ASSERT_EQ(run_kestran({original}).status, 0);
  const std::vector<StoredLinks> linked = read_links(original);
  ASSERT_EQ(linked.size(), kOriginal);
  std::vector<AreaMessage> kept;
  for (unsigned n = kDropped + 1; n <= kOriginal; ++n) {
    AreaMessage m = sq(n, kAnswers[n]);
    m.uid = n - kDropped;
    m.replyto = linked[n - 1].replyto;
    m.replies = linked[n - 1].replies;
    kept.push_back(m);
  }
  write_squish(area, kept);
}

// The same pack of a JAM area: records 5..12 become 1..8, their headers'
// links copied as the link run left them.
void packed_jam(const std::string& dir, const std::string& area) {
  const std::string original = dir + "/original";
  std::vector<JamAreaMessage> msgs;
  for (unsigned n = 1; n <= kOriginal; ++n) {
    msgs.push_back(jm(std::to_string(n), kAnswers[n] ? std::to_string(kAnswers[n]) : ""));
  }
  write_jam(original, msgs);
  ASSERT_EQ(run_kestran({original}).status, 0);
  const std::vector<JamRecordLinks> linked =
      jam_record_links(read_file(original + ".jhr"), read_file(original + ".jdx"));
  ASSERT_EQ(linked.size(), kOriginal);
  std::vector<JamAreaMessage> kept(msgs.begin() + kDropped, msgs.end());
  for (unsigned n = kDropped + 1; n <= kOriginal; ++n) {
    JamAreaMessage& m = kept[n - kDropped - 1];
    m.reply_to = linked[n - 1].reply_to;
    m.reply_1st = linked[n - 1].reply_1st;
    m.reply_next = linked[n - 1].reply_next;
  }
  write_jam(area, kept);
}

// A Squish area whose links went astray: message 1 keeps its own unique id
// in the tenth field and lists 3; 2 answers 1 without a reply-to; 3 and 8
// are linked right; 4 has no REPLY and a reader's reply-to; 5's reply-to
// names no message; 6's names 2, whose MSGID is not its REPLY; 7 holds an
// old writer's link to 5 in the tenth field; 9 repeats 2's MSGID.
void stale_squish(const std::string&, const std::string& area) {
  std::vector<AreaMessage> m = {sq(1), sq(2, 1), sq(3, 1), sq(4), sq(5, 3), sq(6, 3), sq(7, 99), sq(8, 3), sq(2)};
  m[0].own_uid = true;
  m[0].replies[0] = 3;
  m[2].replyto = 1;
  m[2].replies[0] = 8;
  m[3].replyto = 1;
  m[4].replyto = 77;
  m[5].replyto = 2;
  m[6].replies[9] = 5;
  m[7].replyto = 3;
  write_squish(area, m);
}

// A JAM area numbered from 101 whose links went astray: 102 answers 101
// without a reply_to; 103 and 108 are linked right; 104 has no REPLY and a
// reader's reply_to; 105 is deleted; 106's reply_to names it; 107's names
// 102, whose MSGID is not its REPLY; 109 is purged; 110 has a stray
// reply_next; the chains of 102 and 103 disagree with the reply_to links.
void stale_jam(const std::string&, const std::string& area) {
  std::vector<JamAreaMessage> m = {jm("a"),      jm("b", "a"), jm("c", "a"), jm("d"),  jm("e", "a"),
                                   jm("f", "c"), jm("g", "c"), jm("h", "c"), jm("x"), jm("i", "zzz")};
  m[0].reply_1st = 103;
  m[2].reply_to = 101;
  m[2].reply_1st = 108;
  m[3].reply_to = 101;
  m[4].state = JamMessageState::kDeleted;
  m[4].reply_to = 101;
  m[5].reply_to = 105;
  m[6].reply_to = 102;
  m[7].reply_to = 103;
  m[8].state = JamMessageState::kPurged;
  m[9].reply_next = 104;
  write_jam(area, m, 101);
}

// What sqtool check counts, in the order of its lines.
struct Counts {
  unsigned parent, dangling, wrong, unlinked, chains, unchecked, dupes;
};

// sqtool check's lines for one area.
std::string check_lines(const std::string& area, bool jam, unsigned messages, const char* verdict, Counts c) {
  char line[1024];
  std::snprintf(line, sizeof line, "%s: %s, %u messages: %s\n", area.c_str(), jam ? "JAM" : "Squish", messages,
                verdict);
  std::string out = line;
  const auto count = [&out, &line](const char* label, unsigned n) {
    std::snprintf(line, sizeof line, "  %-24s %9u\n", label, n);
    out += line;
  };
  count("with a parent", c.parent);
  count("dangling links", c.dangling);
  count("links against the ids", c.wrong);
  count("replies not linked", c.unlinked);
  if (jam) count("chains against reply_to", c.chains);
  count("unchecked links", c.unchecked);
  count("duplicate MSGIDs", c.dupes);
  return out;
}

// The links of every message as one line: a Squish message as
// "REPLYTO>SLOT,SLOT,..." up to its last nonzero slot (tenth field
// included), a JAM record as jam_links_text shows it.
std::string links_text(const std::string& area, bool jam) {
  if (jam) return jam_links_text(read_file(area + ".jhr"), read_file(area + ".jdx"));
  std::string text;
  for (const StoredLinks& s : read_links(area)) {
    if (!text.empty()) text += " ";
    text += std::to_string(s.replyto);
    int last = kReplySlots - 1;
    while (last >= 0 && s.replies[std::size_t(last)] == 0) --last;
    for (int k = 0; k <= last; ++k) text += (k ? "," : ">") + std::to_string(s.replies[std::size_t(k)]);
  }
  return text;
}

// How many messages' links differ between the two areas.
int headers_changed(const std::string& a, const std::string& b, bool jam) {
  int changed = 0;
  if (jam) {
    const std::vector<JamRecordLinks> x = jam_record_links(read_file(a + ".jhr"), read_file(a + ".jdx"));
    const std::vector<JamRecordLinks> y = jam_record_links(read_file(b + ".jhr"), read_file(b + ".jdx"));
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) changed += x[i] == y[i] ? 0 : 1;
    return changed;
  }
  const std::vector<StoredLinks> x = read_links(a), y = read_links(b);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) changed += x[i] == y[i] ? 0 : 1;
  return changed;
}

// The files of an area of either format.
std::vector<std::string> area_files(bool jam) {
  if (jam) return {".jhr", ".jdt", ".jdx", ".jlr"};
  return {".sqd", ".sqi"};
}

void copy_area(const std::string& from, const std::string& to, bool jam) {
  for (const std::string& ext : area_files(jam)) ASSERT_TRUE(write_file(to + ext, read_file(from + ext)));
}

// "" when the two areas hold the same bytes (mod_counter of a JAM area aside), else the first difference.
std::string area_difference(const std::string& a, const std::string& b, bool jam) {
  for (const std::string& ext : area_files(jam)) {
    std::string x = read_file(a + ext), y = read_file(b + ext);
    if (ext == ".jhr" && x.size() >= 12 && y.size() >= 12) put32(y, 8, get32(x, 8));
    if (x != y) return ext + " differs at byte " + std::to_string(first_difference(x, y));
  }
  return "";
}

std::string with_path(std::string text, const std::string& path) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
  return text;
}

struct RelinkCase {
  const char* name;
  bool jam;
  void (*write)(const std::string& dir, const std::string& area);
  int updated;                 // headers the relink rewrites
  unsigned messages;           // the M of "Updated N/M"
  std::string err;             // the relink's standard error, '@' for the area's path
  Counts before, after;        // what sqtool check counts before and after the relink
  std::string links;           // links_text after the relink
};

void PrintTo(const RelinkCase& c, std::ostream* os) { *os << c.name; }

const RelinkCase kCases[] = {
    // The packed areas: every link names the wrong message or none, and no
    // link run mends them. The relink gives every header the links of its
    // own numbers.
    {"PackedSquishArea", false, packed_squish, 8, 8, "",
     {3, 5, 5, 0, 0, 1, 0}, {5, 0, 0, 0, 0, 0, 0}, "0>5,2 1>4 0 2 1>8 0>7 6 5"},
    {"PackedJamArea", true, packed_jam, 8, 8, "",
     {3, 2, 4, 0, 5, 0, 0}, {5, 0, 0, 0, 0, 0, 0}, "0/2/0 1/4/5 0/0/0 2/0/0 1/8/0 0/7/0 6/0/0 5/0/0"},
    // Only the links that the ids support stay, readers' links too go; the
    // own unique id in the tenth field stays, an old link there goes; 8 was
    // right and is not rewritten.
    {"SquishAreaWithDanglingWrongAndReadersLinks", false, stale_squish, 7, 9,
     "\nWARNING: (@) 1 MSGID dupes:" + test_msgid(2) + "\n",
     {4, 1, 2, 1, 0, 1, 1}, {5, 0, 0, 0, 0, 0, 1}, "0>3,2,0,0,0,0,0,0,0,1 1 1>8,6,5 0 3 3 0 3 0"},
    // The deleted header and the purged record are left alone.
    {"JamAreaWithDanglingWrongAndReadersLinks", true, stale_jam, 7, 8, "",
     {4, 1, 1, 1, 3, 1, 0}, {5, 0, 0, 0, 0, 0, 0},
     "0/102/0 101/0/103 101/106/0 0/0/0 D 103/0/107 103/0/108 103/0/0 - 0/0/0"},
};

class RelinkRun : public testing::TestWithParam<RelinkCase> {
 protected:
  TempDir dir;
};

TEST_P(RelinkRun, EqualsClearingThenLinkingAndMendsWhatCheckFinds) {
  const RelinkCase& c = GetParam();
  const std::string pristine = dir / "pristine", area = dir / "echo", oracle = dir / "oracle", dry = dir / "dry";
  c.write(dir.path, pristine);
  if (HasFatalFailure()) return;
  copy_area(pristine, area, c.jam);
  copy_area(pristine, oracle, c.jam);
  copy_area(pristine, dry, c.jam);

  const ProgramResult before = run_sqtool({"check", area});
  EXPECT_EQ(before.out, check_lines(area, c.jam, c.messages, "needs a relink", c.before));
  EXPECT_EQ(before.err, "");
  EXPECT_EQ(before.status, 1);
  EXPECT_EQ(area_difference(pristine, area, c.jam), "") << "the check wrote";

  const ProgramResult d = run_kestran({"--relink", "--dry-run", dry});
  EXPECT_EQ(d.out,
            kBanner + "Dry run: nothing will be written.\n\n" + pass_output(dry, "Link", c.updated, int(c.messages)));
  EXPECT_EQ(d.err, with_path(c.err, dry));
  EXPECT_EQ(d.status, 0);
  for (const std::string& ext : area_files(c.jam)) {
    EXPECT_TRUE(read_file(dry + ext) == read_file(pristine + ext)) << ext;
  }

  const ProgramResult r = run_kestran({"--relink", area});
  EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", c.updated, int(c.messages)));
  EXPECT_EQ(r.err, with_path(c.err, area));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(links_text(area, c.jam), c.links);
  EXPECT_EQ(headers_changed(pristine, area, c.jam), c.updated);
  if (c.jam) {
    const std::string jhr = read_file(pristine + ".jhr"), after = read_file(area + ".jhr");
    EXPECT_EQ(diff_outside_live_jam_links(jhr, after, read_file(pristine + ".jdx")), "");
    EXPECT_EQ(jam_mod_counter(after), jam_mod_counter(jhr) + 1);
  } else {
    EXPECT_EQ(diff_outside_links(read_file(pristine + ".sqd"), read_file(area + ".sqd"), read_file(pristine + ".sqi")),
              "");
  }

  // -C through an AREAS.BBS line, then a link run: the oracle.
  write_file(dir / "areas.bbs", std::string(c.jam ? "!" : "$") + oracle + " ORACLE\n");
  EXPECT_EQ(run_kestran({"-A" + dir / "areas.bbs", "-C"}).status, 0);
  EXPECT_EQ(run_kestran({oracle}).status, 0);
  EXPECT_EQ(area_difference(oracle, area, c.jam), "");

  // A link run afterwards finds every link in place.
  const std::string relinked = read_file(area + (c.jam ? ".jhr" : ".sqd"));
  const ProgramResult l = run_kestran({area});
  EXPECT_EQ(l.out, kBanner + pass_output(area, "Link", 0, int(c.messages)));
  EXPECT_TRUE(read_file(area + (c.jam ? ".jhr" : ".sqd")) == relinked) << "the link run after the relink wrote";

  const ProgramResult after = run_sqtool({"check", area});
  EXPECT_EQ(after.out, check_lines(area, c.jam, c.messages, "sound", c.after));
  EXPECT_EQ(after.err, "");
  EXPECT_EQ(after.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Areas, RelinkRun, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RelinkCase>& p) { return std::string(p.param.name); });

class RelinkForms : public testing::Test {
 protected:
  TempDir dir;
  const std::string sq_area = dir / "sq", jam_area = dir / "jam";

  // The two astray areas at sq_area and jam_area, afresh.
  void make() {
    stale_squish(dir.path, sq_area);
    stale_jam(dir.path, jam_area);
  }
};

// In the single-area form the words after the area are ignored, --relink
// as well: that run links, and keeps the links that the relink drops.
TEST_F(RelinkForms, TheWordAfterTheAreaIsIgnored) {
  make();
  copy_area(sq_area, dir / "plain", false);
  const ProgramResult r = run_kestran({sq_area, "--relink"});
  const ProgramResult plain = run_kestran({dir / "plain"});
  EXPECT_EQ(r.out, kBanner + pass_output(sq_area, "Link", 2, 9));
  EXPECT_EQ(plain.out, kBanner + pass_output(dir / "plain", "Link", 2, 9));
  EXPECT_EQ(area_difference(sq_area, dir / "plain", false), "");
  EXPECT_EQ(links_text(sq_area, false), "0>3,2,0,0,0,0,0,0,0,1 1 1>8 1 77 2 0>0,0,0,0,0,0,0,0,0,5 3 0");
}

// --relink before or after the other options of the option form, with an
// AREAS.BBS or a tosser configuration: each area ends as a relink of it alone.
TEST_F(RelinkForms, EveryOptionFormRelinksEveryArea) {
  make();
  copy_area(sq_area, dir / "sq_alone", false);
  copy_area(jam_area, dir / "jam_alone", true);
  ASSERT_EQ(run_kestran({"--relink", dir / "sq_alone"}).status, 0);
  ASSERT_EQ(run_kestran({"--relink", dir / "jam_alone"}).status, 0);
  write_file(dir / "areas.bbs", "$" + sq_area + " SQ\n!" + jam_area + " JAM\n");
  write_file(dir / "fido.cfg", "EchoArea SQ " + sq_area + " -b Squish\nEchoArea JAM " + jam_area + " -b Jam\n");
  const std::vector<std::vector<std::string>> forms = {
      {"--relink", "-A" + dir / "areas.bbs"},
      {"-A" + dir / "areas.bbs", "--relink"},
      {"--relink", "--fidoconfig=" + dir / "fido.cfg"},
      {"--fidoconfig=" + dir / "fido.cfg", "--quiet", "--relink"},
  };
  for (const std::vector<std::string>& args : forms) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    make();
    const ProgramResult r = run_kestran(args);
    const bool quiet = args.size() > 2;
    EXPECT_EQ(without_summary(r.out, 17, 14),
              quiet ? "" : kBanner + pass_output(sq_area, "Link", 7, 9) + pass_output(jam_area, "Link", 7, 8));
    EXPECT_EQ(r.err, quiet ? "" : "\nWARNING: (" + sq_area + ") 1 MSGID dupes:" + test_msgid(2) + "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(area_difference(sq_area, dir / "sq_alone", false), "");
    EXPECT_EQ(area_difference(jam_area, dir / "jam_alone", true), "");
  }
  // A Squish configuration names the Squish area alone; the JAM area stays as it was.
  make();
  copy_area(jam_area, dir / "jam_stale", true);
  write_file(dir / "squish.cfg", "EchoArea SQ " + sq_area + " -$\n");
  const ProgramResult r = run_kestran({"-S" + dir / "squish.cfg", "--relink"});
  EXPECT_EQ(without_summary(r.out, 9, 7), kBanner + pass_output(sq_area, "Link", 7, 9));
  EXPECT_EQ(area_difference(sq_area, dir / "sq_alone", false), "");
  EXPECT_EQ(area_difference(jam_area, dir / "jam_stale", true), "");
}

// sqtool check over an AREAS.BBS: an area that waits for its link run, one
// that needs a relink and one that is not there, then the total; the
// status says the worst. Once the link run and the relink are made and the
// missing area is gone from the list, every area is sound.
TEST_F(RelinkForms, CheckOfTheAreasOfAnAreasBbs) {
  const std::string fresh = dir / "fresh", none = dir / "none";
  write_squish(fresh, {sq(1), sq(2, 1), sq(3, 1)});
  stale_jam(dir.path, jam_area);
  write_file(dir / "areas.bbs", "$" + fresh + " FRESH\n!" + jam_area + " JAM\n$" + none + " NONE\n");

  ProgramResult r = run_sqtool({"check", "-A" + dir / "areas.bbs"});
  EXPECT_EQ(r.out, fresh + ": Squish, 3 messages: needs a link run\n"
                   "  with a parent                    0\n"
                   "  dangling links                   0\n"
                   "  links against the ids            0\n"
                   "  replies not linked               2\n"
                   "  unchecked links                  0\n"
                   "  duplicate MSGIDs                 0\n"
                   "\n" +
                   jam_area + ": JAM, 8 messages: needs a relink\n"
                   "  with a parent                    4\n"
                   "  dangling links                   1\n"
                   "  links against the ids            1\n"
                   "  replies not linked               1\n"
                   "  chains against reply_to          3\n"
                   "  unchecked links                  1\n"
                   "  duplicate MSGIDs                 0\n"
                   "\n" +
                   none + ": cannot be read\n"
                   "\n"
                   "total: 3 areas, 11 messages: 0 sound, 1 needing a link run, 1 needing a relink, 1 that cannot be "
                   "read\n"
                   "  with a parent                    4\n"
                   "  dangling links                   1\n"
                   "  links against the ids            1\n"
                   "  replies not linked               3\n"
                   "  chains against reply_to          3\n"
                   "  unchecked links                  1\n"
                   "  duplicate MSGIDs                 0\n");
  EXPECT_EQ(r.err, "sqtool: cannot check " + none +
                       ": there is no Squish or JAM area at this path (no .sqd or .jhr file)\n");
  EXPECT_EQ(r.status, 2);

  write_file(dir / "areas.bbs", "$" + fresh + " FRESH\n!" + jam_area + " JAM\n");
  EXPECT_EQ(run_sqtool({"check", "-A", dir / "areas.bbs"}).status, 1);
  ASSERT_EQ(run_kestran({"-A" + dir / "areas.bbs"}).status, 0);
  r = run_sqtool({"check", "-A" + dir / "areas.bbs"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(fresh + ": Squish, 3 messages: sound\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(jam_area + ": JAM, 8 messages: needs a relink\n"), std::string::npos) << r.out;
  ASSERT_EQ(run_kestran({"--relink", jam_area}).status, 0);
  r = run_sqtool({"check", fresh, jam_area});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\ntotal: 2 areas, 11 messages: 2 sound, 0 needing a link run, 0 needing a relink, 0 that "
                       "cannot be read\n"),
            std::string::npos)
      << r.out;
  write_file(dir / "fido.cfg", "EchoArea FRESH " + fresh + " -b Squish\nEchoArea JAM " + jam_area + " -b Jam\n");
  EXPECT_EQ(run_sqtool({"check", "--fidoconfig=" + dir / "fido.cfg"}).out, r.out);
}

// An area that cannot be read is one line of the report and status 2,
// with the cause on standard error.
TEST_F(RelinkForms, CheckSaysWhyAnAreaCannotBeRead) {
  const std::string none = dir / "none", both = dir / "both", broken = dir / "broken";
  write_squish(both, {sq(1)});
  stale_jam(dir.path, dir / "other");
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    ASSERT_TRUE(write_file(both + ext, read_file(dir / "other" + ext)));
  }
  ASSERT_TRUE(write_file(broken + ".sqd", std::string(256, 'x')));
  ASSERT_TRUE(write_file(broken + ".sqi", ""));
  const struct {
    std::string area;
    std::string cause;
  } cases[] = {
      {none, "there is no Squish or JAM area at this path (no .sqd or .jhr file)"},
      {both, "it is both a Squish area (.sqd) and a JAM area (.jhr)"},
      {broken, "the area cannot be opened (a file that cannot be read, or a damaged area)"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_sqtool({"check", c.area});
    EXPECT_EQ(r.out, c.area + ": cannot be read\n");
    EXPECT_EQ(r.err, "sqtool: cannot check " + c.area + ": " + c.cause + "\n");
    EXPECT_EQ(r.status, 2);
  }
}

// A reply that the ids give a parent whose nine slots already list lower
// replies: a link run cannot link it, so the area asks for a relink, which
// gives the slots to the nine highest replies.
TEST_F(RelinkForms, AReplyThatOnlyARelinkLinksAsksForARelink) {
  std::vector<AreaMessage> m = {sq(1)};
  for (unsigned n = 2; n <= 11; ++n) m.push_back(sq(n, 1));
  for (unsigned n = 2; n <= 10; ++n) {
    m[0].replies[n - 2] = n;
    m[n - 1].replyto = 1;
  }
  write_squish(sq_area, m);
  const std::string counts =
      "  with a parent                    9\n"
      "  dangling links                   0\n"
      "  links against the ids            0\n"
      "  replies not linked               1\n"
      "  unchecked links                  0\n"
      "  duplicate MSGIDs                 0\n";
  for (const bool link_run : {false, true}) {
    if (link_run) {
      EXPECT_EQ(run_kestran({sq_area}).out, kBanner + pass_output(sq_area, "Link", 0, 11));
    }
    const ProgramResult r = run_sqtool({"check", sq_area});
    EXPECT_EQ(r.out, sq_area + ": Squish, 11 messages: needs a relink\n" + counts);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(run_kestran({"--relink", sq_area}).out, kBanner + pass_output(sq_area, "Link", 3, 11));
  EXPECT_EQ(links_text(sq_area, false), "0>11,10,9,8,7,6,5,4,3 0 1 1 1 1 1 1 1 1 1");
  EXPECT_EQ(run_sqtool({"check", sq_area}).status, 0);
}

}  // namespace
