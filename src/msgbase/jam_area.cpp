// JAM areas: opening the two files, checking the base header, loading the
// index's header offsets, the message count and numbers, and closing.
#include "msgbase/jam_area.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "msgbase/area_file.h"
#include "msgbase/area_limits.h"
#include "msgbase/jam_format.h"
#include "msgbase/jam_handles.h"
#include "msgbase/jam_header_list.h"
#include "msgbase/open_failure.h"

namespace {

// Index records read with one read while the index is loaded.
constexpr std::size_t kIndexChunkRecords = 8192;

// PATH.jhr and PATH.jdx, or the upper-case pair; the header file read-only
// for a dry run. The text and last-read files are never opened.
constexpr AreaFileNames kJamFiles = {".jhr", ".jdx", ".JHR", ".JDX"};

// The files of an open area: the extensions of its header and index files.
struct JamFileExts {
  const char* jhr;
  const char* jdx;
};

// Reads and checks the base header and the index's size: the signature, a
// base_msg_num of at least 1, at most kMaxAreaMessages records (a partial
// last record is no record), and the number of the last record inside 32
// bits. Returns true when the area is sound, else false with the reason in
// `*why`.
bool load_base_header(JamArea* a, const JamFileExts& ext, AreaOpenFailure* why) {
  uint8_t raw[kJamBaseHeaderSize];
  const ssize_t got = read_at(a->jhr.fd, raw, sizeof raw, 0);
  if (got < 0) return refuse_open(why, kAreaOpenFailed, ext.jhr);
  if (got != ssize_t(sizeof raw)) return refuse_open(why, kAreaHeaderCut, ext.jhr, uint64_t(got), sizeof raw);
  const JamBaseHeader h = decode_jam_base_header(raw);
  if (!h.signature) return refuse_open(why, kAreaHeaderDamaged, ext.jhr);
  if (h.base_msg_num == 0) return refuse_open(why, kAreaBaseZero, ext.jhr);
  a->jhr_size = file_size(a->jhr.fd);
  if (a->jhr_size < 0) return refuse_open(why, kAreaOpenFailed, ext.jhr);
  const off_t index_size = file_size(a->jdx.fd);
  if (index_size < 0) return refuse_open(why, kAreaOpenFailed, ext.jdx);
  const uint64_t records = uint64_t(index_size) / kJamIndexRecordSize;
  if (records > kMaxAreaMessages) return refuse_open(why, kAreaTooLarge, ext.jdx, records, kMaxAreaMessages);
  if (records > 0 && uint64_t(h.base_msg_num) + records - 1 > UINT32_MAX) {
    return refuse_open(why, kAreaBaseDisagrees, ext.jhr, h.base_msg_num, 0);
  }
  a->base_msg_num = h.base_msg_num;
  a->count = uint32_t(records);
  return true;
}

// Loads the header offset of every record (kept_offset), reading the index
// in chunks of kIndexChunkRecords records; the user CRCs are not kept.
// Returns true when every record was read, else false with the reason.
bool load_index(JamArea* a, const JamFileExts& ext, AreaOpenFailure* why) {
  if (a->count == 0) return true;
  a->offsets.reset(new (std::nothrow) uint32_t[a->count]);
  const std::size_t chunk_records = std::min<std::size_t>(a->count, kIndexChunkRecords);
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[chunk_records * kJamIndexRecordSize]);
  if (!a->offsets || !chunk) return refuse_open(why, kAreaNoMemory, "");
  for (uint32_t done = 0; done < a->count;) {
    const std::size_t n = std::min<std::size_t>(a->count - done, chunk_records);
    const std::size_t size = n * kJamIndexRecordSize;
    if (read_at(a->jdx.fd, chunk.get(), size, off_t(done) * off_t(kJamIndexRecordSize)) != ssize_t(size)) {
      return refuse_open(why, kAreaOpenFailed, ext.jdx);
    }
    for (std::size_t i = 0; i < n; ++i) {
      a->offsets[done + i] = kept_offset(decode_jam_index_record(chunk.get() + i * kJamIndexRecordSize));
    }
    done += uint32_t(n);
  }
  return true;
}

// Headers whose numbers are held against base_msg_num at open, spread over the index.
constexpr uint32_t kBaseSamples = 9;

// Checks base_msg_num against the numbers that the headers themselves carry:
// the fixed header of up to kBaseSamples records spread over the index, each
// with the signature, gives the base its message_number implies (its number
// minus the record's place). When none of them agrees with base_msg_num and
// at least two agree with each other, base_msg_num is wrong (a writer
// overwrote it), and every message would be taken for damaged: the area is
// refused with both figures. Reads a few hundred bytes. Returns true, or
// false with the reason in `*why`.
bool check_base_number(JamArea* a, const JamFileExts& ext, AreaOpenFailure* why) {
  uint64_t implied[kBaseSamples];
  uint32_t samples = 0;
  uint32_t last = 0;
  for (uint32_t i = 0; i < kBaseSamples && a->count > 0; ++i) {
    const uint32_t n = uint32_t(1 + uint64_t(a->count - 1) * i / (kBaseSamples - 1));
    if (n == last) continue;  // an area of few records: each is looked at once
    last = n;
    const uint32_t offset = a->offsets[n - 1];
    if (offset == kJamEmptyRecordWord || offset < kJamBaseHeaderSize) continue;
    uint8_t fixed[kJamHeaderSize];
    if (read_at(a->jhr.fd, fixed, sizeof fixed, off_t(offset)) != ssize_t(sizeof fixed)) continue;
    if (!jam_signature_at(fixed)) continue;
    const uint64_t base = uint64_t(get_le32(fixed, kJhMessageNumber)) - (n - 1);
    if (base == a->base_msg_num) return true;
    implied[samples++] = base;
  }
  for (uint32_t i = 0; i < samples; ++i) {
    for (uint32_t j = i + 1; j < samples; ++j) {
      if (implied[i] == implied[j] && implied[i] >= 1 && implied[i] <= UINT32_MAX) {
        return refuse_open(why, kAreaBaseDisagrees, ext.jhr, a->base_msg_num, implied[i]);
      }
    }
  }
  return true;
}

}  // namespace

JamArea* jam_area_open(const char* path, bool dry_run, AreaOpenFailure* why) {
  std::unique_ptr<JamArea> a(new (std::nothrow) JamArea);
  if (a) a->message.buf.reset(new (std::nothrow) uint8_t[kJamSlotSize]);
  if (!a || !a->message.buf) {
    refuse_open(why, kAreaNoMemory, "");
    return nullptr;
  }
  a->updates.dry_run = dry_run;
  const char* failed = nullptr;
  if (!open_area_files(path, kJamFiles, !dry_run, &a->jhr, &a->jdx, &a->updates.writable, &a->updates.write_errno,
                       &failed)) {
    refuse_file_open(why, path, failed, failed == kJamFiles.main || failed == kJamFiles.main_upper);
    return nullptr;
  }
  const JamFileExts ext = {failed == kJamFiles.index_upper ? kJamFiles.main_upper : kJamFiles.main, failed};
  if (!load_base_header(a.get(), ext, why) || !load_index(a.get(), ext, why) || !check_base_number(a.get(), ext, why)) {
    return nullptr;
  }
  if (!make_jam_header_list(a.get())) {
    refuse_open(why, kAreaNoMemory, "");
    return nullptr;
  }
  return a.release();
}

uint32_t jam_message_count(const JamArea* area) { return area->count; }

// From the base header as read at open; nothing is read here.
uint32_t jam_message_uid(const JamArea* area, uint32_t n) {
  if (n == 0 || n > area->count) return 0;
  return n + area->base_msg_num - 1;
}

const UpdateState& jam_updates(const JamArea* area) { return area->updates; }

// In that order: the message (which may hold a lock of its own), the
// batch's lock, the header file, the index file. Failures answer -1.
int16_t jam_area_close(JamArea* area) {
  int rc = 0;
  if (area->message.open && jam_message_close(area) != 0) rc = -1;
  if (area->updates.batch.held && jam_area_unlock(area) != 0) rc = -1;
  if (close_file(area->jhr) != 0) rc = -1;
  if (close_file(area->jdx) != 0) rc = -1;
  delete area;
  return int16_t(rc);
}
