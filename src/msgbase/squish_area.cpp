// Squish areas: opening, checking and loading an area, its message count
// and unique ids, and closing it.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "msgbase/msgbase.h"
#include "msgbase/area_file.h"
#include "msgbase/squish_format.h"
#include "msgbase/squish_area.h"
#include "msgbase/squish_handles.h"
#include "msgbase/open_failure.h"

namespace {

// PATH.sqd and PATH.sqi, or the upper-case pair; the data file read-only for a dry run.
constexpr AreaFileNames kSquishFiles = {".sqd", ".sqi", ".SQD", ".SQI"};

// Reads and checks the data header, checks that the index is long enough and
// loads its first num_msg records. Writes nothing. Returns true when the
// area is consistent and loaded, else false with the reason in `*why`.
bool load_area(SquishArea* a, const char* data_ext, const char* index_ext, AreaOpenFailure* why) {
  uint8_t raw[kDataHeaderSize];
  const ssize_t got = read_at(a->data.fd, raw, sizeof raw, 0);
  if (got < 0) return refuse_open(why, kAreaOpenFailed, data_ext);
  if (got != ssize_t(sizeof raw)) return refuse_open(why, kAreaHeaderCut, data_ext, uint64_t(got), sizeof raw);
  a->header = decode_data_header(raw);
  if (a->header.num_msg > kMaxAreaMessages && a->header.num_msg == a->header.high_msg) {
    return refuse_open(why, kAreaTooLarge, data_ext, a->header.num_msg, kMaxAreaMessages);
  }
  if (!data_header_consistent(a->header)) return refuse_open(why, kAreaHeaderDamaged, data_ext);
  a->data_size = file_size(a->data.fd);
  if (a->data_size < 0) return refuse_open(why, kAreaOpenFailed, data_ext);
  off_t index_size = file_size(a->index.fd);
  if (index_size < 0) return refuse_open(why, kAreaOpenFailed, index_ext);
  const uint32_t count = a->header.num_msg;
  if (uint64_t(index_size) < uint64_t(count) * kIndexRecordSize) {
    return refuse_open(why, kAreaIndexShort, index_ext, uint64_t(index_size) / kIndexRecordSize, count);
  }
  if (count == 0) return true;
  a->index_records.reset(new (std::nothrow) uint64_t[count]);
  if (!a->index_records) return refuse_open(why, kAreaNoMemory, "");
  // Read in pieces, of which the frame offset and the unique id of each
  // record are kept; the name hash is never needed.
  constexpr uint32_t kRecordsAtOnce = 8192;
  std::unique_ptr<uint8_t[]> records(new (std::nothrow) uint8_t[kRecordsAtOnce * kIndexRecordSize]);
  if (!records) return refuse_open(why, kAreaNoMemory, "");
  for (uint32_t first = 0; first < count; first += kRecordsAtOnce) {
    const uint32_t n = std::min(kRecordsAtOnce, count - first);
    const std::size_t size = std::size_t(n) * kIndexRecordSize;
    const ssize_t read = read_at(a->index.fd, records.get(), size, off_t(first) * off_t(kIndexRecordSize));
    if (read != ssize_t(size)) return refuse_open(why, read < 0 ? kAreaOpenFailed : kAreaIndexShort, index_ext);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* r = records.get() + std::size_t(i) * kIndexRecordSize;
      a->index_records[first + i] = uint64_t(get_le32(r, kIxFrame)) | uint64_t(get_le32(r, kIxUid)) << 32;
    }
  }
  return true;
}

}  // namespace

SquishArea* squish_area_open(const char* path, bool dry_run, AreaOpenFailure* why) {
  std::unique_ptr<SquishArea> a(new (std::nothrow) SquishArea);
  if (!a) {
    refuse_open(why, kAreaNoMemory, "");
    return nullptr;
  }
  a->updates.dry_run = dry_run;
  const char* failed = nullptr;
  if (!open_area_files(path, kSquishFiles, !dry_run, &a->data, &a->index, &a->updates.writable,
                       &a->updates.write_errno, &failed)) {
    refuse_file_open(why, path, failed, failed == kSquishFiles.main || failed == kSquishFiles.main_upper);
    return nullptr;
  }
  const bool upper = failed == kSquishFiles.index_upper;
  if (!load_area(a.get(), upper ? kSquishFiles.main_upper : kSquishFiles.main, failed, why)) return nullptr;
  a->message.area = a.get();
  return a.release();
}

// num_msg of the data header that squish_area_open loaded.
uint32_t squish_message_count(const SquishArea* area) { return area->header.num_msg; }

// From the index records that squish_area_open loaded; nothing is read here.
uint32_t squish_message_uid(const SquishArea* area, uint32_t n) {
  if (n == 0 || n > area->header.num_msg) return 0;
  return record_uid(area->index_records[n - 1]);
}

const UpdateState& squish_updates(const SquishArea* area) { return area->updates; }

// In that order: the message (which may hold a lock of its own), the
// batch's lock, the data file, the index file. Failures answer -1.
int16_t squish_area_close(SquishArea* area) {
  int rc = 0;
  if (area->message.open && squish_message_close(area) != 0) rc = -1;
  if (area->updates.batch.held && squish_area_unlock(area) != 0) rc = -1;
  if (close_file(area->data) != 0) rc = -1;
  if (close_file(area->index) != 0) rc = -1;
  delete area;
  return int16_t(rc);
}
