#include "link/link_write.h"

#include <time.h>

#include <cstdio>

#include "run/error_line.h"
#include "run/run_state.h"

namespace {

// True when the working links of `e` differ from the links the scan read.
bool links_changed(const LinkEntry& e) {
  if (e.replyto != e.orig_replyto) return true;
  for (int k = 0; k < kReplySlots; ++k) {
    if (e.replies[k] != e.orig_replies[k]) return true;
  }
  return false;
}

// Index of the first of header reply slots 0..slots-1 holding `v`, or -1.
int header_slot_of(const MessageHeader& header, uint32_t v, int slots) {
  for (int k = 0; k < slots; ++k) {
    if (header_reply(header, k) == v) return k;
  }
  return -1;
}

// Sets the replyto of entry r to 0. reply_msgn names a higher entry, or 0
// (entry 0, which is no message), so r is taken as it comes when in range.
void withdraw_reply(LinkEntry* table, uint32_t count, uint32_t r) {
  if (r <= count) table[r].replyto = 0;
}

// Merges the working reply slots of entry m into the re-read header: a value
// the header holds stays where it is, a new one goes into the header's first
// free slot among 0..8; the tenth field is never filled, and with
// kAttrUidValid it holds the own unique id and no link at all. A value that
// finds neither is dropped from the entry, and the reply it came from (named
// by reply_msgn) loses its new reply-to link, so that no reply points at a
// parent whose header had no room for it.
void merge_replies(LinkEntry* table, uint32_t count, uint32_t m, MessageHeader& header) {
  LinkEntry& e = table[m];
  const int linked = (header_attr(header) & kAttrUidValid) ? kNewReplySlots : kReplySlots;
  for (int k = 0; k < kReplySlots; ++k) {
    const uint32_t v = e.replies[k];
    if (header_slot_of(header, v, linked) >= 0) continue;
    const int free_slot = header_slot_of(header, 0, kNewReplySlots);
    if (free_slot >= 0) {
      set_header_reply(header, free_slot, v);
      continue;
    }
    e.replies[k] = 0;
    withdraw_reply(table, count, e.reply_msgn[k]);
  }
}

// Withdraws the reply-to links that matching gave the replies placed in
// entry e's slots in this run (named by reply_msgn), when e's own rewrite
// did not happen: those replies then keep reply-to 0 on disk, and a later
// run links the whole thread, instead of leaving replies that point at a
// parent which does not list them and that no later run looks at again.
void withdraw_replies(LinkEntry* table, uint32_t count, const LinkEntry& e) {
  for (int k = 0; k < kReplySlots; ++k) withdraw_reply(table, count, e.reply_msgn[k]);
}

// The reason printed in the line that counts the updates given up after a
// failure that every later update of the area would meet too; null for a
// failure of one message only.
const char* give_up_reason(int32_t why) {
  switch (why) {
    case kUpdateBusy: return "Area locked by another program";
    case kUpdateReadOnly: return "Area cannot be written";
    case kUpdateNoMemory: return "Out of memory";
    default: return nullptr;
  }
}

// Prints the failure of message m's update open (why: update_failure):
// memory that updates need is reported as out of memory, anything else as a
// failed open. Returns the reason to give up the area's other updates for,
// or null.
const char* report_open_failure(const char* path, uint32_t m, int32_t why) {
  if (why == kUpdateNoMemory) {
    print_error("\nERROR: (%s) Out of memmory.\n", path);
  } else {
    std::fprintf(stderr, "\nWARNING: (%s) Open MSG failure. (%d)\n", path, int(m));
  }
  return give_up_reason(why);
}

// Headers rewritten under one hold of the area's lock, at most.
constexpr int kBatchHeaders = 64;
// Microseconds one hold of the area's lock lasts, about, at most.
constexpr int64_t kBatchMicros = 1000;

// Microseconds of the monotonic clock.
int64_t now_micros() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Consecutive updates under one hold of the area's lock (area_lock).
struct Batch {
  bool held = false;     // area_lock holds the lock for this batch
  uint32_t last = 0;     // the batch covers messages up to this one
  int headers = 0;       // update opens made in this hold
  int64_t started = 0;   // now_micros when the lock was taken
};

// Number of the kBatchHeaders-th present, changed entry from m on, or of the
// last such entry when there are fewer: the batch that starts at m covers up to it.
uint32_t batch_last(const LinkEntry* table, uint32_t count, uint32_t m) {
  uint32_t last = m;
  int found = 0;
  for (uint64_t i = m; i <= count && found < kBatchHeaders; ++i) {
    if (table[i].present && links_changed(table[i])) {
      last = uint32_t(i);
      ++found;
    }
  }
  return last;
}

// Releases the batch's lock when it holds one. Returns false when that failed.
bool end_batch(AreaHandle* area, Batch* batch) {
  if (!batch->held) return true;
  batch->held = false;
  return area_unlock(area) == 0;
}

}  // namespace

// The updates go in batches: one hold of the area's lock (area_lock) serves
// up to kBatchHeaders consecutive updates, or about kBatchMicros, and is
// released before any failure is printed.
void write_links(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area) {
  std::printf("%-30s Write\r", path);
  std::fflush(stdout);

  int32_t updated = 0;
  const char* giving_up = nullptr;  // why the remaining updates are given up
  int32_t given_up = 0;
  Batch batch;
  MessageHeader header;
  for (uint64_t m64 = 1; m64 <= count; ++m64) {
    const uint32_t m = uint32_t(m64);
    LinkEntry& e = table[m];
    if (!e.present || !links_changed(e)) continue;
    if (giving_up) {
      withdraw_replies(table, count, e);
      ++given_up;
      continue;
    }
    if (batch.held && m > batch.last && !end_batch(area, &batch)) {
      print_error("\nERROR: (%s) Close MSG failure.\n", path);
      return;
    }
    if (!batch.held) {
      const uint32_t last = batch_last(table, count, m);
      if (area_lock(area, m, last) != 0) {
        giving_up = report_open_failure(path, m, update_failure(area));
        withdraw_replies(table, count, e);
        continue;
      }
      batch = Batch{true, last, 0, now_micros()};
    }

    MessageHandle* msg = message_open(area, kOpenUpdate, m);
    if (!msg) {
      const int32_t why = update_failure(area);
      if (!end_batch(area, &batch)) {
        print_error("\nERROR: (%s) Close MSG failure.\n", path);
        return;
      }
      giving_up = report_open_failure(path, m, why);
      withdraw_replies(table, count, e);
      continue;
    }
    if (message_read(msg, &header, 0, 0, nullptr, 0, nullptr) != 0) {
      const bool closed = message_close(msg) != -1 && end_batch(area, &batch);
      print_error("\nERROR: (%s) Read MSG failure.\n", path);
      if (!closed) {
        print_error("\nERROR: (%s) Close MSG failure.\n", path);
        end_batch(area, &batch);
        return;
      }
      withdraw_replies(table, count, e);
      continue;
    }

    set_header_replyto(header, e.replyto);
    if (clear_links) {
      for (int k = 0; k < kReplySlots; ++k) set_header_reply(header, k, e.replies[k]);
    } else {
      merge_replies(table, count, m, header);
    }

    const bool written = message_write(msg, 0, &header, nullptr, 0, 0, 0, nullptr) == 0;
    bool closed = message_close(msg) != -1;
    ++batch.headers;
    if (!written || !closed || batch.headers >= kBatchHeaders || now_micros() - batch.started >= kBatchMicros) {
      closed = end_batch(area, &batch) && closed;
    }
    if (!written) {
      print_error("\nERROR: (%s) Write MSG failure. (%d)\n", path, int(m));
      withdraw_replies(table, count, e);
    } else {
      ++updated;
    }
    if (!closed) {
      print_error("\nERROR: (%s) Close MSG failure.\n", path);
      end_batch(area, &batch);
      return;
    }
  }
  if (!end_batch(area, &batch)) {
    print_error("\nERROR: (%s) Close MSG failure.\n", path);
    return;
  }

  if (given_up > 0) {
    std::fprintf(stderr, "\nWARNING: (%s) %s: %d more updates given up.\n", path, giving_up, int(given_up));
  }
  std::printf("%-30s Updated %3d/%d\n", path, int(updated), int(count));
  // Added in unsigned arithmetic: the totals wrap rather than overflow.
  total_messages = int32_t(uint32_t(total_messages) + count);
  total_updated = int32_t(uint32_t(total_updated) + uint32_t(updated));
}
