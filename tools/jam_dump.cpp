// The lines of a JAM area's listing (area_dump.h writes its first line,
// "messages: N", N the index records): per record its message number and
//   N live reply_to=T reply_1st=F reply_next=X [msgid=VALUE] [reply=VALUE]
// with each value present only when the message has that subfield, in the
// notation of text_escape.h; or "N deleted or empty" for a record that
// names no live message, "N cannot be opened" for one the layer refuses
// otherwise, "N cannot be read" when its header cannot be read.
#include "jam_dump.h"

#include <cinttypes>

#include "jam_subfield_value.h"
#include "msgbase/jam_links.h"
#include "msgbase/msgbase.h"
#include "text_escape.h"

bool dump_jam_record(AreaHandle* area, uint32_t n, std::FILE* out, std::string* err) {
  const uint32_t number = message_uid(area, n);
  MessageHandle* msg = message_open(area, kOpenRead, n);
  if (!msg) {
    const bool none = update_failure(area) == kOpenNoMessage;
    std::fprintf(out, "%" PRIu32 " %s\n", number, none ? "deleted or empty" : "cannot be opened");
    return true;
  }
  MessageHeader h;
  if (message_read(msg, &h, 0, 0, nullptr, 0, nullptr) != 0) {
    std::fprintf(out, "%" PRIu32 " cannot be read\n", number);
  } else {
    std::string line = std::to_string(number) + " live reply_to=" + std::to_string(jam_reply_to(h)) +
                       " reply_1st=" + std::to_string(jam_reply_1st(h)) +
                       " reply_next=" + std::to_string(jam_reply_next(h));
    std::string value;
    if (read_jam_subfield(msg, kJamMsgidSubfield, &value)) line += " msgid=" + escape_text(value.data(), value.size());
    if (read_jam_subfield(msg, kJamReplySubfield, &value)) line += " reply=" + escape_text(value.data(), value.size());
    std::fprintf(out, "%s\n", line.c_str());
  }
  if (message_close(msg) == -1) {
    *err = "message " + std::to_string(number) + " cannot be closed";
    return false;
  }
  return true;
}
