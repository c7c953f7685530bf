// Compares reply matching, and its memory-free fallback, with a reference
// made of the plain nested scans, on many randomised link tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "link/reply_match.h"
#include "link/reply_match_nested.h"
#include "link_fixtures.h"
#include "support/capture.h"

namespace {

using std::string;

const char kPath[] = "area";

// The reference: the two nested scans exactly as the matching rules state
// them, one loop per rule, with no shortcut, and with one deliberate
// addition: a candidate whose nonzero unique id a slot of the parent
// already holds (what a run stopped between the parent's rewrite and the
// reply's leaves behind) gets its replyto and takes no slot, even from a
// full parent; so a full parent no longer ends its scan. New replies take
// slots 0..8 only: the tenth field is never given a new link.
void reference_match(LinkEntry* t, const char* path, uint32_t n) {
  std::printf("%-30s Link\r", path);
  std::fflush(stdout);
  for (uint32_t i = n; i >= 1; --i) {
    if (t[i].msgid[0] == '\0') continue;
    int d = 0;
    for (uint32_t j = i - 1; j >= 1; --j) {
      if (std::strcmp(t[j].msgid, t[i].msgid) == 0) {
        ++d;
        t[j].msgid[0] = '\0';
      }
    }
    if (d > 0) std::fprintf(stderr, "\nWARNING: (%s) %d MSGID dupes:%s\n", path, d, t[i].msgid);
  }
  for (uint32_t i = 1; i <= n; ++i) {
    if (!t[i].present || t[i].msgid[0] == '\0') continue;
    for (uint32_t j = n; j >= i + 1; --j) {
      if (!t[j].present) continue;
      if (std::strcmp(t[j].reply, t[i].msgid) != 0) continue;
      if (t[j].replyto != 0) continue;
      bool named = false;
      for (int k = 0; k < kReplySlots; ++k) named = named || (t[j].umsgid != 0 && t[i].replies[k] == t[j].umsgid);
      if (named) {
        t[j].replyto = t[i].umsgid;
        continue;
      }
      int k = 0;
      while (k < 9 && t[i].replies[k] != 0) ++k;
      if (k == 9) continue;
      t[i].replies[k] = t[j].umsgid;
      t[i].reply_msgn[k] = j;
      t[j].replyto = t[i].umsgid;
    }
  }
}

// A random table of n entries. Keys come from a small pool (so that values
// repeat and replies find parents), with variants that differ only in case
// or spaces; slots are free, partly taken or full; some unique ids are 0,
// some messages absent (a few of them still holding keys), some replies
// already linked.
std::vector<LinkEntry> random_table(std::mt19937& rng, uint32_t n) {
  auto chance = [&rng](unsigned percent) { return rng() % 100 < percent; };
  const uint32_t pool = 1 + rng() % (n < 4 ? 2 : n / (1 + rng() % 4));
  auto key = [&](char* out) {
    string v = " 2:5020/" + std::to_string(rng() % pool) + " 0000abcd";
    if (chance(3)) v[9] = 'A';           // case variant of the same id
    if (chance(3)) v += " ";             // trailing space variant
    if (chance(2)) v = string(127, 'k'); // longest value
    set_key(out, v);
  };
  std::vector<LinkEntry> t = zero_table(n);
  for (uint32_t m = 1; m <= n; ++m) {
    LinkEntry& e = t[m];
    e.present = chance(90) ? 1 : 0;
    if (!e.present && chance(50)) continue;
    if (chance(70)) key(e.msgid);
    if (chance(65)) key(e.reply);
    e.umsgid = chance(8) ? 0 : 1 + rng() % 5000;
    if (chance(15)) e.replyto = 1 + rng() % 5000;
    const unsigned shape = rng() % 10;
    if (shape == 0) {
      for (uint32_t& s : e.replies) s = 1 + rng() % 5000;
    } else if (shape <= 2) {
      for (uint32_t& s : e.replies) s = chance(50) ? 1 + rng() % 5000 : 0;
    }
    e.orig_replyto = e.replyto;
    std::memcpy(e.orig_replies, e.replies, sizeof e.replies);
  }
  // Half-linked pairs, as an interrupted run leaves them: a slot of an
  // entry already holds the unique id of a later entry that answers it
  // (any of them, not only the highest), now and then in a header whose
  // other slots are all taken.
  for (uint32_t m = 1; m < n; ++m) {
    if (t[m].msgid[0] == '\0' || !chance(40)) continue;
    std::vector<uint32_t> answers;
    for (uint32_t j = m + 1; j <= n; ++j) {
      if (std::strcmp(t[j].reply, t[m].msgid) == 0) answers.push_back(j);
    }
    if (answers.empty()) continue;
    if (chance(30)) {
      for (uint32_t& slot : t[m].replies) slot = slot ? slot : 1 + rng() % 5000;
    }
    t[m].replies[rng() % kReplySlots] = t[answers[rng() % answers.size()]].umsgid;
    std::memcpy(t[m].orig_replies, t[m].replies, sizeof t[m].replies);
  }
  return t;
}

struct Outcome {
  std::vector<LinkEntry> table;
  Captured output;
};

string first_difference(const Outcome& a, const Outcome& b) {
  for (std::size_t m = 0; m < a.table.size(); ++m) {
    if (std::memcmp(&a.table[m], &b.table[m], sizeof(LinkEntry)) != 0) return "entry " + std::to_string(m);
  }
  if (a.output.out != b.output.out) return "stdout";
  if (a.output.err != b.output.err) return "stderr";
  return "";
}

// How often the random tables reach the cases that matter, counted on the
// reference result, so that the generator cannot drift into trivial tables.
struct Reach {
  int warnings = 0;
  int links = 0;
  int links_without_reply_uid = 0;
  int links_without_parent_uid = 0;
  int left_out_by_full_parent = 0;
  int replies_to_later = 0;
  int named_in_a_slot = 0;       // linked without a slot: the parent already held its unique id
  int named_in_a_full_parent = 0;  // the same, with all ten slots of the parent taken
};

void count_reach(const std::vector<LinkEntry>& in, const Outcome& out, Reach& r) {
  for (std::size_t pos = out.output.err.find("WARNING"); pos != string::npos; pos = out.output.err.find("WARNING", pos + 1)) {
    ++r.warnings;
  }
  const std::size_t n = in.size() - 1;
  for (std::size_t p = 1; p <= n; ++p) {
    const LinkEntry& e = out.table[p];
    for (uint32_t j : e.reply_msgn) {
      if (j == 0) continue;
      ++r.links;
      if (in[j].umsgid == 0) ++r.links_without_reply_uid;
      if (e.umsgid == 0) ++r.links_without_parent_uid;
    }
  }
  for (std::size_t j = 1; j <= n; ++j) {
    const LinkEntry& e = out.table[j];
    if (in[j].replyto != 0 || e.replyto == 0) continue;
    for (std::size_t p = 1; p < j; ++p) {
      const LinkEntry& parent = out.table[p];
      if (parent.umsgid != e.replyto || !holds_reply(in[p], e.umsgid)) continue;
      if (std::find(std::begin(parent.reply_msgn), std::end(parent.reply_msgn), uint32_t(j)) != std::end(parent.reply_msgn)) continue;
      ++r.named_in_a_slot;
      if (std::find(std::begin(in[p].replies), std::end(in[p].replies), 0u) == std::end(in[p].replies)) ++r.named_in_a_full_parent;
      break;
    }
  }
  for (std::size_t j = 1; j <= n; ++j) {
    const LinkEntry& e = out.table[j];
    if (!e.present || e.reply[0] == '\0' || in[j].replyto != 0 || e.replyto != 0) continue;
    for (std::size_t p = 1; p <= n; ++p) {
      const LinkEntry& parent = out.table[p];
      if (!parent.present || std::strcmp(parent.msgid, e.reply) != 0) continue;
      if (p > j) ++r.replies_to_later;
      if (p < j && parent.umsgid != 0) ++r.left_out_by_full_parent;
    }
  }
}

TEST(ReplyMatchDifferential, AgreesWithNestedScansOnRandomTables) {
  reset_run_state();
  Reach reach;
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    std::mt19937 rng(seed);
    const uint32_t n = 1 + rng() % (seed % 20 == 0 ? 400 : 40);
    const std::vector<LinkEntry> input = random_table(rng, n);

    Outcome want{input, {}};
    capture_begin();
    reference_match(want.table.data(), kPath, n);
    want.output = capture_end();

    count_reach(input, want, reach);

    Outcome fast{input, {}};
    capture_begin();
    match_replies(fast.table.data(), kPath, n);
    fast.output = capture_end();
    ASSERT_EQ(first_difference(want, fast), "") << "match_replies, seed " << seed << ", n " << n;

    Outcome nested{input, {}};
    capture_begin();
    std::printf("%-30s Link\r", kPath);
    std::fflush(stdout);
    remove_duplicate_msgids_nested(nested.table.data(), kPath, n);
    link_replies_nested(nested.table.data(), n);
    nested.output = capture_end();
    ASSERT_EQ(first_difference(want, nested), "") << "nested fallback, seed " << seed << ", n " << n;
  }
  EXPECT_GT(reach.warnings, 100);
  EXPECT_GT(reach.links, 1000);
  EXPECT_GT(reach.links_without_reply_uid, 50);
  EXPECT_GT(reach.links_without_parent_uid, 50);
  EXPECT_GT(reach.left_out_by_full_parent, 50);
  EXPECT_GT(reach.replies_to_later, 100);
  EXPECT_GT(reach.named_in_a_slot, 500);
  EXPECT_GT(reach.named_in_a_full_parent, 200);
}

}  // namespace
