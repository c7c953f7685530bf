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

namespace {

// Index records read with one read while the index is loaded.
constexpr std::size_t kIndexChunkRecords = 8192;

// PATH.jhr and PATH.jdx, or the upper-case pair; the header file read-only
// for a dry run. The text and last-read files are never opened.
constexpr AreaFileNames kJamFiles = {".jhr", ".jdx", ".JHR", ".JDX"};

// Reads and checks the base header and the index's size: the signature, a
// base_msg_num of at least 1, at most kMaxAreaMessages records (a partial
// last record is no record), and the number of the last record inside 32
// bits. Returns true when the area is sound.
bool load_base_header(JamArea* a) {
  uint8_t raw[kJamBaseHeaderSize];
  if (read_at(a->jhr.fd, raw, sizeof raw, 0) != ssize_t(sizeof raw)) return false;
  const JamBaseHeader h = decode_jam_base_header(raw);
  if (!h.signature || h.base_msg_num == 0) return false;
  a->jhr_size = file_size(a->jhr.fd);
  const off_t index_size = file_size(a->jdx.fd);
  if (a->jhr_size < 0 || index_size < 0) return false;
  const uint64_t records = uint64_t(index_size) / kJamIndexRecordSize;
  if (records > kMaxAreaMessages) return false;
  if (records > 0 && uint64_t(h.base_msg_num) + records - 1 > UINT32_MAX) return false;
  a->base_msg_num = h.base_msg_num;
  a->count = uint32_t(records);
  return true;
}

// Loads the header offset of every record (kept_offset), reading the index
// in chunks of kIndexChunkRecords records; the user CRCs are not kept.
// Returns true when every record was read.
bool load_index(JamArea* a) {
  if (a->count == 0) return true;
  a->offsets.reset(new (std::nothrow) uint32_t[a->count]);
  const std::size_t chunk_records = std::min<std::size_t>(a->count, kIndexChunkRecords);
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[chunk_records * kJamIndexRecordSize]);
  if (!a->offsets || !chunk) return false;
  for (uint32_t done = 0; done < a->count;) {
    const std::size_t n = std::min<std::size_t>(a->count - done, chunk_records);
    const std::size_t size = n * kJamIndexRecordSize;
    if (read_at(a->jdx.fd, chunk.get(), size, off_t(done) * off_t(kJamIndexRecordSize)) != ssize_t(size)) {
      return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
      a->offsets[done + i] = kept_offset(decode_jam_index_record(chunk.get() + i * kJamIndexRecordSize));
    }
    done += uint32_t(n);
  }
  return true;
}

}  // namespace

JamArea* jam_area_open(const char* path, bool dry_run) {
  std::unique_ptr<JamArea> a(new (std::nothrow) JamArea);
  if (!a) return nullptr;
  a->updates.dry_run = dry_run;
  a->message.buf.reset(new (std::nothrow) uint8_t[kJamSlotSize]);
  if (!a->message.buf) return nullptr;
  if (!open_area_files(path, kJamFiles, !dry_run, &a->jhr, &a->jdx, &a->updates.writable) || !load_base_header(a.get()) ||
      !load_index(a.get()) || !make_jam_header_list(a.get())) {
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
