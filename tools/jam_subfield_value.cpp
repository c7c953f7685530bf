// Most values fit the first buffer; a longer one is read again whole, with
// the length that the first call answered.
#include "jam_subfield_value.h"

namespace {

// Size of the first buffer; MSGIDs, names and subjects fit.
constexpr uint32_t kFirstBuffer = 512;

}  // namespace

bool read_jam_subfield(MessageHandle* msg, uint32_t id, std::string* value) {
  value->clear();
  char buf[kFirstBuffer];
  const int32_t n = message_subfield(msg, id, buf, sizeof buf);
  if (n < 0) return false;
  if (uint32_t(n) < sizeof buf) {
    value->assign(buf, std::size_t(n));
    return true;
  }
  std::string whole(std::size_t(n) + 1, '\0');
  if (message_subfield(msg, id, whole.data(), uint32_t(whole.size())) != n) return false;
  whole.resize(std::size_t(n));
  *value = std::move(whole);
  return true;
}
