// Synthetic areas for benchmarks and large tests.
#ifndef KESTRAN_TOOLS_AREA_GENERATOR_H
#define KESTRAN_TOOLS_AREA_GENERATOR_H

#include <cstdint>
#include <vector>

#include "area_writer.h"

// Settings of a generated area.
struct GeneratorSettings {
  uint32_t count = 1000;      // number of messages
  double reply_share = 0.6;   // share of messages whose REPLY names an earlier message's MSGID
  double dupe_share = 0.01;   // share of messages that repeat an earlier message's MSGID
  uint32_t seed = 1;          // the same seed gives the same area
};

// Builds `s.count` messages with realistic control information (MSGID, REPLY, PID, TZUTC...).
std::vector<AreaMessage> generate_messages(const GeneratorSettings& s);

#endif
