// Lists an area through msgbase.h, the way KESTRAN sees it: first a line
// "messages: N", then a line per message, for a JAM area those of
// jam_dump.h, for a Squish area
//   N uid=U attr=0xAAAAAAAA replyto=R replies=R1,...,R10 control=TEXT
// with the control information up to its first NUL in the notation of
// text_escape.h. A message that cannot be opened or read gets
//   N uid=U cannot be opened   (or: cannot be read)
#include "area_dump.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "jam_area_type.h"
#include "jam_dump.h"
#include "msgbase/msgbase.h"
#include "msgbase/squish_links.h"
#include "text_escape.h"

namespace {

// Writes the line of message `n` (uid `uid`) of `area` to `out`. Returns true,
// or false with `err` set when the message could not be closed.
bool dump_message(AreaHandle* area, uint32_t n, std::FILE* out, std::string* err) {
  uint32_t uid = message_uid(area, n);
  MessageHandle* msg = message_open(area, kOpenRead, n);
  if (!msg) {
    std::fprintf(out, "%" PRIu32 " uid=%" PRIu32 " cannot be opened\n", n, uid);
    return true;
  }
  MessageHeader h;
  char ctrl[kControlBufferSize];
  ctrl[0] = 0;
  if (message_read(msg, &h, 0, 0, nullptr, sizeof ctrl, ctrl) != 0) {
    std::fprintf(out, "%" PRIu32 " uid=%" PRIu32 " cannot be read\n", n, uid);
  } else {
    std::string shown = escape_text(ctrl, strnlen(ctrl, sizeof ctrl));
    std::fprintf(out, "%" PRIu32 " uid=%" PRIu32 " attr=0x%08" PRIx32 " replyto=%" PRIu32 " replies=", n, uid,
                 header_attr(h), header_replyto(h));
    for (int k = 0; k < kReplySlots; k++) {
      if (k) std::fputc(',', out);
      std::fprintf(out, "%" PRIu32, header_reply(h, k));
    }
    std::fprintf(out, " control=%s\n", shown.c_str());
  }
  if (message_close(msg) == -1) {
    *err = "message " + std::to_string(n) + " cannot be closed";
    return false;
  }
  return true;
}

}  // namespace

bool dump_area(const std::string& path, std::FILE* out, std::string* err) {
  const uint16_t type = listing_area_type(path, err);
  if (type == 0) return false;
  const bool jam = type == kJamAreaType;
  AreaHandle* area = area_open(path.c_str(), kAreaOpenWord0, type);
  if (!area) {
    *err = "cannot open area " + path;
    return false;
  }
  int32_t count = message_count(area);
  bool ok = count >= 0;
  if (!ok) *err = "cannot count the messages of " + path;
  else std::fprintf(out, "messages: %" PRId32 "\n", count);
  // A listing that cannot be written (a full disk) stops at once: the rest would be lost as well.
  bool written = !std::ferror(out);
  for (uint32_t n = 1; ok && written && n <= uint32_t(count > 0 ? count : 0); n++) {
    ok = jam ? dump_jam_record(area, n, out, err) : dump_message(area, n, out, err);
    written = !std::ferror(out);
  }
  written = written && std::fflush(out) == 0 && !std::ferror(out);
  const int write_errno = errno;
  if (ok && !written) {
    *err = std::string("cannot write the listing: ") + std::strerror(write_errno);
    ok = false;
  }
  if (area_close(area) != 0 && ok) {
    *err = "cannot close area " + path;
    ok = false;
  }
  return ok;
}
