// Damaged areas among healthy ones, linked by the real binary in one run from
// a Squish configuration. Each damaged area is either refused at open (one
// error line, the run goes on) or has its damaged messages skipped, with one
// warning that counts them; the run exits 0, the healthy areas are linked, and no byte of any
// area changes except the link fields of sound messages that are linked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/squish_format.h"
#include "support/e2e_checks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/area_writer.h"

namespace {

// Every area holds the same thread: message m answers kParent[m] (0 = none).
// Message 3 has a parent and a reply, so damage to it shows on both sides.
constexpr uint32_t kCount = 6;
constexpr uint32_t kParent[kCount + 1] = {0, 0, 1, 1, 2, 3, 5};

std::vector<AreaMessage> thread_messages() {
  std::vector<AreaMessage> v;
  for (uint32_t m = 1; m <= kCount; ++m) {
    AreaMessage a;
    a.subject = "Thread";
    a.control = "\x01MSGID:" + test_msgid(m);
    if (kParent[m]) a.control += "\x01REPLY:" + test_msgid(kParent[m]);
    a.control += "\x01PID: test";
    a.text = "Message " + std::to_string(m) + ".\rSecond line of it.\r";
    v.push_back(a);
  }
  return v;
}

// Both files of an area, byte for byte; no .sqi at all when has_sqi is false.
struct AreaFiles {
  std::string sqd;
  std::string sqi;
  bool has_sqi = true;
};

// Where the healthy area keeps its frames, by message number.
struct Layout {
  uint32_t frame[kCount + 1];
  uint32_t clen[kCount + 1];
  uint32_t size;
};

Layout layout_of(const AreaFiles& f) {
  Layout l{};
  for (uint32_t m = 1; m <= kCount; ++m) {
    l.frame[m] = get32(f.sqi, (m - 1) * kIndexRecordSize + kIxFrame);
    l.clen[m] = get32(f.sqd, l.frame[m] + kFhClen);
  }
  l.size = uint32_t(f.sqd.size());
  return l;
}

struct DamageCase {
  const char* name;  // also the area's file name
  std::function<void(AreaFiles&, const Layout&)> damage;
  bool opens;                     // the layer accepts the area
  std::vector<uint32_t> refused;  // messages the layer refuses to open, when the area opens
  std::vector<uint32_t> unwritable = {};  // messages read but not updated: their frames are damaged
  std::string cause = "";                 // an area refused: the line that says why, '@' for its path
};

// The links the run must leave: each sound message m is linked to its sound
// parent kParent[m]; a parent's slots take its replies highest-numbered
// first. Refused messages read back as all zero; unwritable ones keep their
// links (none) and take no part.
std::vector<StoredLinks> expected_links(const std::vector<uint32_t>& refused,
                                        const std::vector<uint32_t>& unwritable = {}) {
  auto in = [](const std::vector<uint32_t>& v, uint32_t m) { return std::find(v.begin(), v.end(), m) != v.end(); };
  auto sound = [&](uint32_t m) { return !in(refused, m) && !in(unwritable, m); };
  std::vector<StoredLinks> v(kCount);
  for (uint32_t m = 1; m <= kCount; ++m) {
    if (!in(refused, m)) v[m - 1].uid = m;
  }
  for (uint32_t m = kCount; m >= 1; --m) {
    const uint32_t p = kParent[m];
    if (p == 0 || !sound(m) || !sound(p)) continue;
    v[m - 1].replyto = p;
    auto& slots = v[p - 1].replies;
    *std::find(slots.begin(), slots.end(), 0u) = m;
  }
  return v;
}

int updated_count(const std::vector<StoredLinks>& links) {
  int n = 0;
  for (const StoredLinks& s : links) {
    if (s.replyto != 0 || s.replies != std::array<uint32_t, kReplySlots>{}) ++n;
  }
  return n;
}

// The data file as the run must leave it: the damaged bytes, with the
// expected links of every sound message in its header's link fields.
std::string expected_data(const std::string& damaged, const Layout& l, const std::vector<StoredLinks>& links) {
  std::string s = damaged;
  for (uint32_t m = 1; m <= kCount; ++m) {
    if (links[m - 1].uid == 0) continue;
    const std::size_t at = l.frame[m] + kFrameHeaderSize + kReplyToOffset;
    put32(s, at, links[m - 1].replyto);
    for (std::size_t k = 0; k < std::size_t(kReplySlots); ++k) put32(s, at + 4 + 4 * k, links[m - 1].replies[k]);
  }
  return s;
}

void frame_field(AreaFiles& f, const Layout& l, uint32_t m, std::size_t field, uint32_t v) {
  put32(f.sqd, l.frame[m] + field, v);
}

void index_frame(AreaFiles& f, uint32_t m, uint32_t v) { put32(f.sqi, (m - 1) * kIndexRecordSize + kIxFrame, v); }

const std::vector<DamageCase>& damage_cases() {
  static const std::vector<DamageCase> cases = {
      {"healthy_first", [](AreaFiles&, const Layout&) {}, true, {}},
      // Cut so that not even the data header is whole.
      {"cut_in_data_header", [](AreaFiles& f, const Layout&) { f.sqd.resize(100); }, false, {}, {},
       "@.sqd has 100 bytes, fewer than its 256-byte data header."},
      // Cut inside the last message's control information: that message
      // cannot be read whole and is skipped; message 5 loses its reply.
      {"cut_in_last_control",
       [](AreaFiles& f, const Layout& l) { f.sqd.resize(l.frame[6] + kFrameHeaderSize + kHeaderSize + 3); },
       true,
       {6}},
      // Cut inside the last message's text: header and control information
      // are whole, so the message is read, but its frame claims to run past
      // the end of the file: it is damaged on its own and not updated, and
      // message 5 gets no link to it.
      {"cut_in_last_text",
       [](AreaFiles& f, const Layout& l) {
         f.sqd.resize(l.frame[6] + kFrameHeaderSize + kHeaderSize + l.clen[6] + 4);
       },
       true,
       {},
       {6}},
      // Frame chains are never followed: messages are reached by the index.
      {"chain_loops_to_first",
       [](AreaFiles& f, const Layout& l) {
         frame_field(f, l, 6, kFhNextFrame, l.frame[1]);
         frame_field(f, l, 1, kFhPrevFrame, l.frame[6]);
       },
       true,
       {}},
      {"chain_loops_on_itself",
       [](AreaFiles& f, const Layout& l) {
         frame_field(f, l, 3, kFhNextFrame, l.frame[3]);
         frame_field(f, l, 3, kFhPrevFrame, l.frame[3]);
       },
       true,
       {}},
      {"index_past_data_end", [](AreaFiles& f, const Layout& l) { index_frame(f, 3, l.size + 1000); }, true, {3}},
      {"index_just_before_data_end", [](AreaFiles& f, const Layout& l) { index_frame(f, 3, l.size - 10); }, true, {3}},
      {"index_inside_a_frame", [](AreaFiles& f, const Layout& l) { index_frame(f, 3, l.frame[2] + 100); }, true, {3}},
      {"wrong_frame_id", [](AreaFiles& f, const Layout& l) { frame_field(f, l, 3, kFhId, 0xAFAE4454); }, true, {3}},
      // A record {offset 0, uid, 0xFFFFFFFF}, as a writer's append and delete
      // in the same moment leave it, for a sound frame that the chain still
      // holds: both neighbours name it, so it is read and linked through the
      // chain, and the index is never written.
      {"offset_0_in_the_middle_chain_intact",
       [](AreaFiles& f, const Layout&) {
         index_frame(f, 3, 0);
         put32(f.sqi, 2 * kIndexRecordSize + kIxHash, 0xFFFFFFFF);
       },
       true,
       {}},
      {"offset_0_last_record_chain_intact",
       [](AreaFiles& f, const Layout&) {
         index_frame(f, 6, 0);
         put32(f.sqi, 5 * kIndexRecordSize + kIxHash, 0xFFFFFFFF);
       },
       true,
       {}},
      // The chain disagrees (message 2's frame names another next): no frame
      // is put in the record's place, and the message stays unreadable.
      {"offset_0_chain_disagrees",
       [](AreaFiles& f, const Layout& l) {
         index_frame(f, 3, 0);
         frame_field(f, l, 2, kFhNextFrame, l.frame[4]);
       },
       true,
       {3}},
      {"index_shorter_than_count",
       [](AreaFiles& f, const Layout&) { f.sqi.resize((kCount - 1) * kIndexRecordSize); },
       false,
       {},
       {},
       "@.sqi holds 5 index records for 6 messages."},
      {"zero_length_data", [](AreaFiles& f, const Layout&) { f.sqd.clear(); }, false, {}, {},
       "@.sqd has 0 bytes, fewer than its 256-byte data header."},
      {"missing_index",
       [](AreaFiles& f, const Layout&) {
         f.sqi.clear();
         f.has_sqi = false;
       },
       false,
       {},
       {},
       "@.sqi: No such file or directory"},
      {"healthy_last", [](AreaFiles&, const Layout&) {}, true, {}},
  };
  return cases;
}

TEST(DamagedAreaRun, DamageIsRefusedAndHealthyAreasAreLinked) {
  TempDir dir;
  std::string err;
  ASSERT_TRUE(write_area(dir / "model", thread_messages(), &err)) << err;
  const AreaFiles healthy{read_file(dir / "model.sqd"), read_file(dir / "model.sqi"), true};
  const Layout lay = layout_of(healthy);

  std::string config = "; healthy and damaged areas, one per line\n";
  std::string want_out = kBanner, want_err;
  int total = 0, total_updated = 0;
  std::vector<AreaFiles> damaged;
  int tag = 0;
  for (const DamageCase& c : damage_cases()) {
    const std::string area = dir / c.name;
    AreaFiles f = healthy;
    c.damage(f, lay);
    ASSERT_TRUE(write_file(area + ".sqd", f.sqd));
    if (f.has_sqi) {
      ASSERT_TRUE(write_file(area + ".sqi", f.sqi));
    }
    damaged.push_back(f);
    config += "EchoArea AREA" + std::to_string(++tag) + " " + area + " -$\n";
    if (c.opens) {
      if (!c.refused.empty()) want_err += unreadable_warning(area, c.refused, kCount);
      for (uint32_t m : c.unwritable) want_err += "\nWARNING: (" + area + ") Open MSG failure. (" + std::to_string(m) + ")\n";
      const int updated = updated_count(expected_links(c.refused, c.unwritable));
      want_out += pass_output(area, "Link", updated, int(kCount));
      total += int(kCount);
      total_updated += updated;
    } else {
      std::string cause = c.cause;
      for (std::size_t at; (at = cause.find('@')) != std::string::npos;) cause.replace(at, 1, area);
      want_err += "\nERROR: (" + area + ") MSGAPI open area failure.\n  AREA" + std::to_string(tag) + ": " + cause + "\n";
    }
  }
  ASSERT_TRUE(write_file(dir / "squish.cfg", config));

  ProgramResult r = run_kestran({"-S" + dir / "squish.cfg"});
  EXPECT_EQ(without_summary(r.out, total, total_updated), want_out);
  EXPECT_EQ(r.err, want_err);
  EXPECT_EQ(r.status, 0);

  for (std::size_t i = 0; i < damage_cases().size(); ++i) {
    const DamageCase& c = damage_cases()[i];
    const std::string area = dir / c.name;
    SCOPED_TRACE(c.name);
    const std::vector<StoredLinks> links = expected_links(c.refused, c.unwritable);
    const std::string want_sqd = c.opens ? expected_data(damaged[i].sqd, lay, links) : damaged[i].sqd;
    EXPECT_EQ(first_difference(read_file(area + ".sqd"), want_sqd), -1) << "data file";
    if (damaged[i].has_sqi) {
      EXPECT_EQ(first_difference(read_file(area + ".sqi"), damaged[i].sqi), -1) << "index file";
    } else {
      EXPECT_NE(access((area + ".sqi").c_str(), F_OK), 0) << "an index was made";
    }
    if (c.opens) {
      EXPECT_EQ(read_links(area), links);
    } else {
      EXPECT_TRUE(read_links(area).empty());
    }
  }
}

}  // namespace
