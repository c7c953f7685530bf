// Writes a new, consistent Squish area from a list of messages. Used by the
// area tool, the tests, the demo and the benchmarks; KESTRAN itself never
// creates areas.
#ifndef KESTRAN_TOOLS_AREA_WRITER_H
#define KESTRAN_TOOLS_AREA_WRITER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "area_output.h"
#include "msgbase/msgbase.h"
#include "msgbase/squish_links.h"

// One message to be written, with every field the tests need to control.
struct AreaMessage {
  uint32_t attr = 0;                   // attribute bits (kAttrUidValid is added by own_uid)
  std::string from = "Sysop";          // from name, cut to 36 bytes
  std::string to = "All";              // to name, cut to 36 bytes
  std::string subject;                 // subject, cut to 72 bytes
  std::string control;                 // control information, stored byte for byte (clen = size)
  std::string text;                    // message text, stored byte for byte
  uint32_t replyto = 0;                // initial reply-to link
  std::array<uint32_t, kReplySlots> replies{};  // initial reply links (slot 9 is replaced by uid under own_uid)
  uint32_t uid = 0;                    // unique id; 0 = one more than the previous message's
  bool own_uid = false;                // sets attribute 0x00020000 and stores uid at byte 214
  uint32_t date = 0;                   // DOS date (dos_date.h); 0 = 14 Mar 2026 12:00:00
};

// Writes PATH.sqd and PATH.sqi for `messages` in order (area_output.h): under kKeep nothing is written where a
// file of a Squish area is, and never where one of a JAM area is. Returns true, or false with `err` set.
bool write_area(const std::string& path, const std::vector<AreaMessage>& messages, std::string* err,
                ExistingArea existing = ExistingArea::kKeep);

#endif
