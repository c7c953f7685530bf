// Compares reply matching, which finds parents through the key index as
// the scan enters the keys, with a reference made of the plain nested scans
// over the keys in full (match_reference.h), on many randomised tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "link/reply_match.h"
#include "link/squish_pass.h"
#include "link_fixtures.h"
#include "match_reference.h"
#include "support/capture.h"

namespace {

using std::string;

const char kPath[] = "area";

// A random table of n entries with its keys. Keys come from a small pool
// (so that values repeat and replies find parents), with variants that
// differ only in case or spaces; slots are free, partly taken or full; some
// unique ids are 0 (the others ascend, as an area's do), some messages
// absent (a few of them still holding keys), some replies already linked,
// to earlier messages, later ones, themselves or none.
struct RandomTable {
  std::vector<LinkEntry> table;
  TableKeys keys;
};

RandomTable random_table(std::mt19937& rng, uint32_t n) {
  auto chance = [&rng](unsigned percent) { return rng() % 100 < percent; };
  const uint32_t pool = 1 + rng() % (n < 4 ? 2 : n / (1 + rng() % 4));
  auto key = [&]() {
    string v = " 2:5020/" + std::to_string(rng() % pool) + " 0000abcd";
    if (chance(3)) v[9] = 'A';           // case variant of the same id
    if (chance(3)) v += " ";             // trailing space variant
    if (chance(2)) v = string(127, 'k'); // longest value
    return v;
  };
  RandomTable r{zero_table(n), TableKeys(n + 1)};
  std::vector<LinkEntry>& t = r.table;
  uint32_t uid = 0;
  for (uint32_t m = 1; m <= n; ++m) {
    LinkEntry& e = t[m];
    const bool present = chance(90);
    e.flags = present ? kEntryPresent : 0;
    if (!present && chance(50)) continue;
    if (chance(70)) r.keys.msgid[m] = key();
    if (chance(65)) r.keys.reply[m] = key();
    uid += 1 + rng() % 3;
    e.umsgid = chance(8) ? 0 : uid;
    if (chance(15)) e.replyto = 1 + rng() % (3 * n + 3);
    const unsigned shape = rng() % 10;
    if (shape == 0) {
      for (uint32_t& s : e.replies) s = 1 + rng() % 5000;
    } else if (shape <= 2) {
      for (uint32_t& s : e.replies) s = chance(50) ? 1 + rng() % 5000 : 0;
    }
  }
  // Half-linked pairs, as an interrupted run leaves them: a slot of an
  // entry already holds the unique id of a later entry that answers it
  // (any of them, not only the highest), now and then in a header whose
  // other slots are all taken.
  for (uint32_t m = 1; m < n; ++m) {
    if (r.keys.msgid[m].empty() || !chance(40)) continue;
    std::vector<uint32_t> answers;
    for (uint32_t j = m + 1; j <= n; ++j) {
      if (r.keys.reply[j] == r.keys.msgid[m]) answers.push_back(j);
    }
    if (answers.empty()) continue;
    if (chance(30)) {
      for (uint32_t& slot : t[m].replies) slot = slot ? slot : 1 + rng() % 5000;
    }
    t[m].replies[rng() % kReplySlots] = t[answers[rng() % answers.size()]].umsgid;
    // Now and then a reader has made m a reply to one of its own replies,
    // which a link of this run would then turn into a cycle.
    if (chance(15)) t[m].replyto = t[answers[rng() % answers.size()]].umsgid;
  }
  return r;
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
  int cycles_broken = 0;           // a link this run set would have closed a cycle
  int cycles_left = 0;             // reply-to links that were there form a cycle
};

void count_reach(const std::vector<RefEntry>& in, const std::vector<RefEntry>& out, const string& err, Reach& r) {
  for (std::size_t pos = err.find("WARNING"); pos != string::npos; pos = err.find("WARNING", pos + 1)) {
    ++r.warnings;
  }
  for (std::size_t pos = err.find("whose reply-to links lead back"); pos != string::npos;
       pos = err.find("whose reply-to links lead back", pos + 1)) {
    ++r.cycles_broken;
  }
  for (std::size_t pos = err.find("; left as"); pos != string::npos; pos = err.find("; left as", pos + 1)) {
    ++r.cycles_left;
  }
  const std::size_t n = in.size() - 1;
  for (std::size_t p = 1; p <= n; ++p) {
    const RefEntry& e = out[p];
    for (uint32_t j : e.reply_msgn) {
      if (j == 0) continue;
      ++r.links;
      if (in[j].umsgid == 0) ++r.links_without_reply_uid;
      if (e.umsgid == 0) ++r.links_without_parent_uid;
    }
  }
  auto holds = [](const RefEntry& e, uint32_t uid) {
    return uid != 0 && std::find(std::begin(e.replies), std::end(e.replies), uid) != std::end(e.replies);
  };
  for (std::size_t j = 1; j <= n; ++j) {
    const RefEntry& e = out[j];
    if (in[j].replyto != 0 || e.replyto == 0) continue;
    for (std::size_t p = 1; p < j; ++p) {
      const RefEntry& parent = out[p];
      if (parent.umsgid != e.replyto || !holds(in[p], e.umsgid)) continue;
      if (std::find(std::begin(parent.reply_msgn), std::end(parent.reply_msgn), uint32_t(j)) != std::end(parent.reply_msgn)) continue;
      ++r.named_in_a_slot;
      if (std::find(std::begin(in[p].replies), std::end(in[p].replies), 0u) == std::end(in[p].replies)) ++r.named_in_a_full_parent;
      break;
    }
  }
  for (std::size_t j = 1; j <= n; ++j) {
    const RefEntry& e = out[j];
    if (!e.present || e.reply.empty() || in[j].replyto != 0 || e.replyto != 0) continue;
    for (std::size_t p = 1; p <= n; ++p) {
      const RefEntry& parent = out[p];
      if (!parent.present || parent.msgid != e.reply) continue;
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
    RandomTable input = random_table(rng, n);

    const std::vector<RefEntry> before = reference_of(input.table, input.keys);
    std::vector<RefEntry> want = before;
    capture_begin();
    reference_match(want, kPath);
    const Captured want_printed = capture_end();
    count_reach(before, want, want_printed.err, reach);

    std::vector<LinkEntry> fast = input.table;
    const Captured printed = run_matcher(fast, input.keys, kPath);
    ASSERT_EQ(compare_with_reference(fast, want), "") << "match_replies, seed " << seed << ", n " << n;
    ASSERT_EQ(printed.out, want_printed.out) << "seed " << seed;
    ASSERT_EQ(printed.err, want_printed.err) << "seed " << seed;
  }
  EXPECT_GT(reach.warnings, 100);
  EXPECT_GT(reach.links, 1000);
  EXPECT_GT(reach.links_without_reply_uid, 50);
  EXPECT_GT(reach.links_without_parent_uid, 50);
  EXPECT_GT(reach.left_out_by_full_parent, 50);
  EXPECT_GT(reach.replies_to_later, 100);
  EXPECT_GT(reach.named_in_a_slot, 500);
  EXPECT_GT(reach.named_in_a_full_parent, 200);
  EXPECT_GT(reach.cycles_broken, 20) << reach.cycles_broken;
  EXPECT_GT(reach.cycles_left, 20) << reach.cycles_left;
}

}  // namespace

namespace {

// The links of entry m as the reference gives them to a header.
bool same_links(const LinkEntry& e, const RefEntry& r) {
  if (e.replyto != r.replyto) return false;
  for (int k = 0; k < kReplySlots; ++k) {
    if (e.replies[k] != r.replies[k]) return false;
  }
  return true;
}

// A relink matches in one pass what -C and a link run give: the reference
// is run on the table with every link cleared. Its working links must be
// the reference's, slot for slot, and write-back must rewrite exactly the
// present entries whose links as read differ from those.
TEST(ReplyMatchDifferential, RelinkEqualsClearingThenLinkingOnRandomTables) {
  reset_run_state();
  int rewritten = 0, kept = 0, full_parents = 0;
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    std::mt19937 rng(seed);
    const uint32_t n = 1 + rng() % (seed % 20 == 0 ? 400 : 40);
    RandomTable input = random_table(rng, n);
    // Now and then a parent with more answers than it has slots.
    if (seed % 5 == 0 && n > 12 && !input.keys.msgid[1].empty()) {
      for (int r = 0; r < 12; ++r) input.keys.reply[2 + rng() % (n - 1)] = input.keys.msgid[1];
    }

    std::vector<RefEntry> want = reference_of(input.table, input.keys);
    for (RefEntry& r : want) {
      r.replyto = 0;
      std::fill(std::begin(r.replies), std::end(r.replies), 0u);
    }
    capture_begin();
    reference_match(want, kPath);
    const Captured want_printed = capture_end();

    relink_links = 1;
    std::vector<LinkEntry> relinked = input.table;
    const Captured printed = run_matcher(relinked, input.keys, kPath);
    relink_links = 0;
    ASSERT_EQ(printed.out, want_printed.out) << "seed " << seed;
    ASSERT_EQ(printed.err, want_printed.err) << "seed " << seed;
    for (uint32_t m = 1; m <= n; ++m) {
      if (!entry_present(input.table[m])) continue;
      ASSERT_TRUE(same_links(relinked[m], want[m])) << "seed " << seed << ", n " << n << ", entry " << m;
      const bool differs = !same_links(input.table[m], want[m]);
      ASSERT_EQ(SquishPass::changed(relinked[m]), differs) << "seed " << seed << ", entry " << m;
      ++(differs ? rewritten : kept);
      if (std::count(std::begin(want[m].replies), std::end(want[m].replies), 0u) == 1) ++full_parents;
    }
  }
  EXPECT_GT(rewritten, 30000);
  EXPECT_GT(kept, 20000);
  EXPECT_GT(full_parents, 20);
}

}  // namespace
