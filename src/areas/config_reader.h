// What the two configuration readers share: the open file with its tag list,
// and the step that hands one selected line's area to link_area.
#ifndef KESTRAN_AREAS_CONFIG_READER_H
#define KESTRAN_AREAS_CONFIG_READER_H

#include <cstdio>

// A configuration file being read and its tag list (null when none was named); closed and released on destruction.
struct ConfigSource {
  std::FILE* in = nullptr;
  char* tags = nullptr;
  ConfigSource() = default;
  ConfigSource(const ConfigSource&) = delete;
  ConfigSource& operator=(const ConfigSource&) = delete;
  ~ConfigSource();
};

// Loads the tag list of `tag_path` (if non-null), then opens `path`. Returns 1, or 0 after printing why with nothing held.
int open_config_source(ConfigSource& source, const char* path, const char* tag_path);
// Echoes `tag` under show_tags; links `area_path` unless `tags` is non-null and lacks the tag. Returns link_area's answer, or 1.
int offer_area(const char* tag, const char* area_path, const char* tags);

#endif
