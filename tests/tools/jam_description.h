// Writes JAM test areas from descriptions (the format of sqtool write --jam).
#ifndef KESTRAN_TESTS_TOOLS_JAM_DESCRIPTION_H
#define KESTRAN_TESTS_TOOLS_JAM_DESCRIPTION_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tools/jam_text.h"
#include "../../tools/jam_writer.h"

// Writes the area that `description` describes at `path`, expecting success.
inline void write_jam_description(const std::string& description, const std::string& path) {
  std::vector<JamAreaMessage> messages;
  JamAreaSettings settings;
  std::string err;
  ASSERT_TRUE(parse_jam_text(description, &messages, &settings, &err)) << err;
  ASSERT_TRUE(write_jam_area(path, messages, settings, &err)) << err;
}

#endif
