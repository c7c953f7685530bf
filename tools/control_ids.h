// The MSGID and REPLY values of a message's control information, taken the
// way KESTRAN takes them, for the area tool's thread view.
#ifndef KESTRAN_TOOLS_CONTROL_IDS_H
#define KESTRAN_TOOLS_CONTROL_IDS_H

#include <cstddef>
#include <string_view>

// The values of the last "MSGID:" and "REPLY:" fields; empty when there is none (or it is empty).
struct ControlIds {
  std::string_view msgid;  // points into the buffer given to extract_control_ids
  std::string_view reply;  // same
};

// Longest value kept; a longer one is cut to this many bytes.
constexpr std::size_t kControlIdMax = 127;
// Fields that start after this position of the buffer are not examined.
constexpr std::size_t kControlLastFieldStart = 2040;

// Reads the fields of the control information in the first `size` bytes at `ctrl`, up to its first NUL. Never fails.
ControlIds extract_control_ids(const char* ctrl, std::size_t size);

#endif
