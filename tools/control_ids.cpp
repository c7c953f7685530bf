// The bytes are copied into a buffer of the linker's size and handed to
// parse_control_info, which ends fields in place; so the tool never needs a
// writable buffer and sees every limit of the scan exactly.
#include "control_ids.h"

#include <cstring>

#include "link/control_info.h"

ControlIds extract_control_ids(const char* ctrl, std::size_t size) {
  char buf[kControlBufferSize];
  const std::size_t n = strnlen(ctrl, size < kControlBufferSize ? size : kControlBufferSize);
  std::memcpy(buf, ctrl, n);
  if (n < kControlBufferSize) buf[n] = '\0';
  const ControlKeys keys = parse_control_info(buf);
  ControlIds ids{};
  if (keys.msgid.bytes) std::memcpy(ids.msgid, keys.msgid.bytes, keys.msgid.len);
  if (keys.reply.bytes) std::memcpy(ids.reply, keys.reply.bytes, keys.reply.len);
  return ids;
}
