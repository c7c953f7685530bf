// Synthetic JAM areas: the messages of the area generator (area_generator.h),
// the same cast, MSGIDs, REPLYs and texts as a Squish area of the same seed,
// written as JAM headers with what real JAM areas hold besides.
#ifndef KESTRAN_TOOLS_JAM_GENERATOR_H
#define KESTRAN_TOOLS_JAM_GENERATOR_H

#include <cstdint>
#include <vector>

#include "area_generator.h"
#include "jam_writer.h"

// What the JAM form adds to the generator's settings.
struct JamGeneratorSettings {
  double deleted_share = 0.02;    // share of messages whose header has the deleted bit
  double moved_share = 0.01;      // share of the other messages whose header a writer moved to the end of .jhr
  double linked_share = 0.1;      // share of replies to a message of the area whose reply_to a reader set
  double mislinked_share = 0.01;  // share of messages whose reply_to names another message
  uint32_t base_msg_num = 1001;   // number of the message of index record 0
};

// A generated JAM area: its records in order and the settings of its base header.
struct JamGeneratedArea {
  std::vector<JamAreaMessage> messages;
  JamAreaSettings settings;
};

// Builds a JAM area of s.count index records: record i holds the message of slot i of
// generate_area(s, true), or is purged when that message was; every message is live, deleted or moved;
// the reader-made reply_to links name message numbers; reply_1st and reply_next are 0. Never fails.
JamGeneratedArea generate_jam_area(const GeneratorSettings& s, const JamGeneratorSettings& j);

#endif
