#include "link/reply_cycles.h"

#include <cstdio>
#include <memory>
#include <new>

#include "link/jam_pass.h"
#include "link/squish_pass.h"
#include "run/run_state.h"

namespace {

// Walk marks of an entry.
constexpr uint8_t kUnseen = 0;
constexpr uint8_t kOnWalk = 1;
constexpr uint8_t kDone = 2;
constexpr uint8_t kInCycle = 3;  // a member of a cycle found, not settled yet

// Prints the warning for the cycle through entry `start` (following the
// working links), which `dropped_reply` (0: none) left by losing its link to
// `dropped_parent`.
template <class Pass>
void report_cycle(const typename Pass::Entry* table, const char* path, uint32_t count, uint32_t first_number,
                  uint32_t start, uint32_t dropped_reply, uint32_t dropped_parent) {
  if (quiet_run) return;
  const auto number = [first_number](uint32_t e) { return static_cast<unsigned long>(first_number + e - 1); };
  if (dropped_reply != 0) {
    std::fprintf(stderr,
                 "\nWARNING: (%s) Reply cycle: message %lu not linked to message %lu, whose reply-to links lead back "
                 "to it.\n",
                 path, number(dropped_reply), number(dropped_parent));
    return;
  }
  uint32_t members[kNamedCycleMembers];
  uint32_t n = 0;
  uint32_t more = 0;
  uint32_t v = start;
  do {
    if (n < kNamedCycleMembers) {
      members[n++] = v;
    } else {
      ++more;
    }
    v = Pass::target(table, count, v, first_number);
  } while (v != start);
  if (n == 1) {
    std::fprintf(stderr, "\nWARNING: (%s) Reply cycle: message %lu names itself as its parent; left as it is.\n",
                 path, number(start));
    return;
  }
  std::fprintf(stderr, "\nWARNING: (%s) Reply cycle: messages %lu", path, number(members[0]));
  for (uint32_t i = 1; i < n; ++i) {
    std::fprintf(stderr, "%s%lu", i + 1 == n && more == 0 ? " and " : ", ", number(members[i]));
  }
  if (more > 0) std::fprintf(stderr, " and %lu more", static_cast<unsigned long>(more));
  std::fprintf(stderr, " name each other as parents; left as they are.\n");
}

// The cycle through `start` was found: its member with the lowest number
// whose link this run set loses it. Reports the cycle either way.
template <class Pass>
void settle_cycle(typename Pass::Entry* table, const char* path, uint32_t count, uint32_t first_number,
                  uint32_t start) {
  uint32_t lowest_new = 0;
  uint32_t v = start;
  do {
    if (Pass::is_new_link(table[v]) && (lowest_new == 0 || v < lowest_new)) lowest_new = v;
    v = Pass::target(table, count, v, first_number);
  } while (v != start);
  if (lowest_new == 0) {
    report_cycle<Pass>(table, path, count, first_number, start, 0, 0);
    return;
  }
  const uint32_t parent = Pass::target(table, count, lowest_new, first_number);
  Pass::drop_link(table, lowest_new);
  report_cycle<Pass>(table, path, count, first_number, start, lowest_new, parent);
}

// Whether the walk from `from` (following the working links, at most
// `count` steps) comes back to `from` with no member below it: `from` is the
// lowest member of a cycle. Needs no memory.
template <class Pass>
bool lowest_in_cycle(const typename Pass::Entry* table, uint32_t count, uint32_t first_number, uint32_t from) {
  uint32_t v = Pass::target(table, count, from, first_number);
  for (uint64_t steps = 0; v >= from && steps <= count; ++steps) {
    if (v == from) return true;
    v = Pass::target(table, count, v, first_number);
  }
  return false;
}

}  // namespace

// Each entry is walked from at most once: a walk from an entry that points
// forward marks the entries it passes, and ends at an entry without a link,
// at one an earlier walk passed (no cycle there, or one already found), or at
// one of its own (a cycle, whose members are marked). The cycles are then
// settled in ascending order of their lowest members, which point forward:
// the first member of each that an ascending pass meets. Without the marks,
// each entry that points forward is asked whether it is the lowest member of
// a cycle.
template <class Pass>
void break_reply_cycles(typename Pass::Entry* table, const char* path, uint32_t count, uint32_t first_number) {
  uint32_t first_forward = 0;
  for (uint64_t e = 1; e <= count && first_forward == 0; ++e) {
    if (Pass::points_forward(table[e], uint32_t(e), first_number)) first_forward = uint32_t(e);
  }
  if (first_forward == 0) return;
  std::unique_ptr<uint8_t[]> mark(new (std::nothrow) uint8_t[std::size_t(count) + 1]());
  if (!mark) {
    for (uint64_t f64 = first_forward; f64 <= count; ++f64) {
      const uint32_t f = uint32_t(f64);
      if (Pass::points_forward(table[f], f, first_number) && lowest_in_cycle<Pass>(table, count, first_number, f)) {
        settle_cycle<Pass>(table, path, count, first_number, f);
      }
    }
    return;
  }
  for (uint64_t f64 = first_forward; f64 <= count; ++f64) {
    const uint32_t f = uint32_t(f64);
    if (mark[f] != kUnseen || !Pass::points_forward(table[f], f, first_number)) continue;
    uint32_t v = f;
    while (v != 0 && mark[v] == kUnseen) {
      mark[v] = kOnWalk;
      v = Pass::target(table, count, v, first_number);
    }
    // A walk that comes back to an entry of its own has found a cycle, with v on it.
    const bool cycle = v != 0 && mark[v] == kOnWalk;
    for (uint32_t w = f; w != 0 && mark[w] == kOnWalk; w = Pass::target(table, count, w, first_number)) {
      mark[w] = kDone;
    }
    if (!cycle) continue;
    uint32_t w = v;
    do {
      mark[w] = kInCycle;
      w = Pass::target(table, count, w, first_number);
    } while (w != v);
  }
  for (uint64_t e64 = first_forward; e64 <= count; ++e64) {
    const uint32_t e = uint32_t(e64);
    if (mark[e] != kInCycle) continue;
    uint32_t w = e;
    do {
      mark[w] = kDone;
      w = Pass::target(table, count, w, first_number);
    } while (w != e);
    settle_cycle<Pass>(table, path, count, first_number, e);
  }
}

template void break_reply_cycles<SquishPass>(LinkEntry* table, const char* path, uint32_t count,
                                             uint32_t first_number);
template void break_reply_cycles<JamPass>(JamEntry* table, const char* path, uint32_t count, uint32_t first_number);
