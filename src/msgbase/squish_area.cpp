// Layer initialisation and areas: opening, checking and loading an area,
// its message count and unique ids, and closing it.

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "msgbase/msgbase.h"
#include "msgbase/squish_file.h"
#include "msgbase/squish_format.h"
#include "msgbase/squish_handles.h"

namespace {

// Whether api_open has been called without a matching api_close. The layer's
// own state; nothing else depends on it.
bool layer_open = false;

// Opens the data and index files of `path` into `a`. The lower-case pair
// PATH.sqd / PATH.sqi is used when PATH.sqd exists; only when it does not is
// the upper-case pair PATH.SQD / PATH.SQI tried. The pair is never mixed, so a
// stray index of another case cannot be paired with the data file. Returns true
// when both files are open, and notes whether the data file is writable.
bool open_area_files(AreaHandle* a, const char* path) {
  std::size_t len = std::strlen(path);
  std::unique_ptr<char[]> name(new (std::nothrow) char[len + 5]);
  if (!name) return false;
  std::memcpy(name.get(), path, len);
  char* ext = name.get() + len;
  std::memcpy(ext, ".sqd", 5);
  a->data.fd = open_regular_file(name.get(), true);
  bool upper = false;
  if (a->data.fd < 0) {
    if (errno != ENOENT) return false;
    std::memcpy(ext, ".SQD", 5);
    a->data.fd = open_regular_file(name.get(), true);
    if (a->data.fd < 0) return false;
    upper = true;
  }
  a->writable = file_writable(a->data.fd);
  std::memcpy(ext, upper ? ".SQI" : ".sqi", 5);
  a->index.fd = open_regular_file(name.get(), false);
  return a->index.fd >= 0;
}

// Reads and checks the data header, checks that the index is long enough and
// loads its first num_msg records with one read. Writes nothing. Returns
// true when the area is consistent and loaded.
bool load_area(AreaHandle* a) {
  uint8_t raw[kDataHeaderSize];
  if (read_at(a->data.fd, raw, sizeof raw, 0) != ssize_t(sizeof raw)) return false;
  a->header = decode_data_header(raw);
  if (!data_header_consistent(a->header)) return false;
  a->data_size = file_size(a->data.fd);
  off_t index_size = file_size(a->index.fd);
  if (a->data_size < 0 || index_size < 0) return false;
  std::size_t need = std::size_t(a->header.num_msg) * kIndexRecordSize;
  if (uint64_t(index_size) < need) return false;
  if (need == 0) return true;
  a->index_records.reset(new (std::nothrow) uint8_t[need]);
  if (!a->index_records) return false;
  return read_at(a->index.fd, a->index_records.get(), need, 0) == ssize_t(need);
}

}  // namespace

// The record's words select nothing in this layer: any non-null record is taken.
int16_t api_open(const ApiInit* init) {
  if (!init) return -1;
  layer_open = true;
  return 0;
}

int16_t api_close() {
  if (!layer_open) return -1;
  layer_open = false;
  return 0;
}

// word0 selects nothing here; open_area_files picks the files' case.
AreaHandle* area_open(const char* path, uint16_t word0, uint16_t type) {
  (void)word0;
  if (!path || type != kSquishAreaType) return nullptr;
  std::unique_ptr<AreaHandle> a(new (std::nothrow) AreaHandle);
  if (!a) return nullptr;
  if (!open_area_files(a.get(), path) || !load_area(a.get())) return nullptr;
  a->message.area = a.get();
  return a.release();
}

// num_msg of the data header that area_open loaded.
int32_t message_count(const AreaHandle* area) {
  if (!area) return -1;
  return int32_t(area->header.num_msg);
}

// From the index records that area_open loaded; nothing is read here.
uint32_t message_uid(const AreaHandle* area, uint32_t n) {
  if (!area || n == 0 || n > area->header.num_msg) return 0;
  return get_le32(area->index_records.get(), std::size_t(n - 1) * kIndexRecordSize + kIxUid);
}

int32_t update_failure(const AreaHandle* area) { return area ? area->update_failure : kUpdateRefused; }

// In that order: the message (which may hold a lock of its own), the
// batch's lock, the data file, the index file. Failures answer -1.
int16_t area_close(AreaHandle* area) {
  if (!area) return -1;
  int rc = 0;
  if (area->message.open && message_close(&area->message) != 0) rc = -1;
  if (area->batch.held && area_unlock(area) != 0) rc = -1;
  if (close_file(area->data) != 0) rc = -1;
  if (close_file(area->index) != 0) rc = -1;
  delete area;
  return int16_t(rc);
}
