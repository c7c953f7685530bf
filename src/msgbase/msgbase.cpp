// The entry points of msgbase.h: the layer's initialisation, the choice of
// format for a path, and for every other call the checks that no format
// needs to repeat before the call is handed to the Squish or the JAM side.
#include "msgbase/msgbase.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "msgbase/file_lock.h"
#include "msgbase/jam_area.h"
#include "msgbase/msgbase_handles.h"
#include "msgbase/msgbase_syscalls.h"
#include "msgbase/squish_area.h"
#include "msgbase/update_lock.h"

namespace {

// Whether api_open has been called without a matching api_close. The layer's
// own state; nothing else depends on it.
bool layer_open = false;

// True when `path` followed by `ext` names something that exists (a dangling
// link or a file that cannot be looked at counts as there: opening it will
// tell). `ext` is 4 characters with its dot.
bool exists_with(const char* path, const char* ext) {
  const std::size_t len = std::strlen(path);
  std::unique_ptr<char[]> name(new (std::nothrow) char[len + 5]);
  if (!name) return true;
  std::memcpy(name.get(), path, len);
  std::memcpy(name.get() + len, ext, 5);
  struct stat st;
  for (;;) {
    if (sys_lstat(name.get(), &st) == 0) return true;
    if (errno != EINTR) return errno != ENOENT;
  }
}

// True when PATH + the lower-case extension, or else PATH + the upper-case one, exists.
bool has_file(const char* path, const char* lower, const char* upper) {
  return exists_with(path, lower) || exists_with(path, upper);
}

// The area of an open message, or null for a null handle.
AreaHandle* area_of(MessageHandle* msg) { return msg ? msg->area : nullptr; }

bool is_jam(const AreaHandle* a) { return a->type == kJamAreaType; }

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

int32_t area_type_of(const char* path) {
  if (!path) return 0;
  const bool squish = has_file(path, ".sqd", ".SQD");
  const bool jam = has_file(path, ".jhr", ".JHR");
  if (squish && jam) return kAreaTypeBoth;
  if (squish) return kSquishAreaType;
  if (jam) return kJamAreaType;
  return 0;
}

AreaHandle* area_open(const char* path, uint16_t word0, uint16_t type) {
  return area_open_why(path, word0, type, nullptr);
}

AreaHandle* area_open_why(const char* path, uint16_t word0, uint16_t type, AreaOpenFailure* why) {
  if (why) *why = AreaOpenFailure{};
  if (!path || (word0 != kAreaOpenWord0 && word0 != kAreaOpenDryRun)) return nullptr;
  if (type != kSquishAreaType && type != kJamAreaType) return nullptr;
  std::unique_ptr<AreaHandle> a(new (std::nothrow) AreaHandle);
  if (!a) {
    if (why) why->why = kAreaNoMemory;
    return nullptr;
  }
  a->type = type;
  a->message.area = a.get();
  const bool dry_run = word0 == kAreaOpenDryRun;
  if (type == kJamAreaType) {
    a->jam = jam_area_open(path, dry_run, why);
    if (!a->jam) return nullptr;
  } else {
    a->squish = squish_area_open(path, dry_run, why);
    if (!a->squish) return nullptr;
  }
  return a.release();
}

int32_t message_count(const AreaHandle* area) {
  if (!area) return -1;
  return int32_t(is_jam(area) ? jam_message_count(area->jam) : squish_message_count(area->squish));
}

uint32_t message_uid(const AreaHandle* area, uint32_t n) {
  if (!area) return 0;
  return is_jam(area) ? jam_message_uid(area->jam, n) : squish_message_uid(area->squish, n);
}

int32_t update_failure(const AreaHandle* area) {
  if (!area) return kUpdateRefused;
  return (is_jam(area) ? jam_updates(area->jam) : squish_updates(area->squish)).update_failure;
}

int update_errno(const AreaHandle* area) {
  if (!area) return 0;
  return lock_errno(is_jam(area) ? jam_updates(area->jam) : squish_updates(area->squish));
}

int16_t area_close(AreaHandle* area) {
  if (!area) return -1;
  const int16_t rc = is_jam(area) ? jam_area_close(area->jam) : squish_area_close(area->squish);
  delete area;
  return rc;
}

MessageHandle* message_open(AreaHandle* area, uint16_t mode, uint32_t n) {
  if (!area) return nullptr;
  const bool ok = is_jam(area) ? jam_message_open(area->jam, mode, n) : squish_message_open(area->squish, mode, n);
  return ok ? &area->message : nullptr;
}

int32_t message_read(MessageHandle* msg, MessageHeader* header, uint32_t offset,
                     uint32_t text_len, char* text, uint32_t ctrl_len, char* ctrl) {
  AreaHandle* area = area_of(msg);
  if (!area) return -1;
  if (offset != 0 || text_len != 0 || text != nullptr) return -1;
  if (ctrl_len > 0 && !ctrl) return -1;
  return is_jam(area) ? jam_message_read(area->jam, header, ctrl_len, ctrl)
                      : squish_message_read(area->squish, header, ctrl_len, ctrl);
}

int32_t message_subfield(MessageHandle* msg, uint32_t id, char* buf, uint32_t len) {
  AreaHandle* area = area_of(msg);
  if (len > 0 && buf) buf[0] = '\0';
  if (!area || !is_jam(area) || (len > 0 && !buf)) return -1;
  return jam_message_subfield(area->jam, id, buf, len);
}

int16_t message_write(MessageHandle* msg, uint16_t append, const MessageHeader* header,
                      const char* text, uint32_t text_len, uint32_t total_len,
                      uint32_t ctrl_len, const char* ctrl) {
  AreaHandle* area = area_of(msg);
  if (!area) return -1;
  if (append != 0 || !header || text || text_len != 0 || total_len != 0 || ctrl_len != 0 || ctrl) return -1;
  return is_jam(area) ? jam_message_write(area->jam, header) : squish_message_write(area->squish, header);
}

int16_t message_close(MessageHandle* msg) {
  AreaHandle* area = area_of(msg);
  if (!area) return -1;
  return is_jam(area) ? jam_message_close(area->jam) : squish_message_close(area->squish);
}

// The JAM side checks its headers at every update open.
int32_t message_updatable(AreaHandle* area, uint32_t n) {
  if (!area) return 0;
  if (is_jam(area)) return n >= 1 && n <= jam_message_count(area->jam) ? 1 : 0;
  return squish_message_updatable(area->squish, n);
}

int16_t area_lock(AreaHandle* area, uint32_t first, uint32_t last) {
  if (!area) return -1;
  return is_jam(area) ? jam_area_lock(area->jam, first, last) : squish_area_lock(area->squish, first, last);
}

int16_t area_unlock(AreaHandle* area) {
  if (!area) return -1;
  return is_jam(area) ? jam_area_unlock(area->jam) : squish_area_unlock(area->squish);
}

void area_lock_interrupt() { interrupt_lock_waits(); }
