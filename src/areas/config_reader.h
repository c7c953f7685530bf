// What the two configuration readers share: the open file with its tag list,
// and the step that hands one selected line's area to link_area.
#ifndef KESTRAN_AREAS_CONFIG_READER_H
#define KESTRAN_AREAS_CONFIG_READER_H

#include "areas/text_file.h"

// A configuration file being read and its tag list (null when none was named); closed and released on destruction.
struct ConfigSource {
  TextFile file;
  char* tags = nullptr;
  ConfigSource() = default;
  ConfigSource(const ConfigSource&) = delete;
  ConfigSource& operator=(const ConfigSource&) = delete;
  ~ConfigSource();
};

// Loads the tag list of `tag_path` (when not null) into `source`, then opens `path` as text. When the list
// cannot be loaded (read_tag_list has said why) the file is not opened and nothing more is printed; when the
// file cannot be opened (an empty path too), text_refused says why and the list is released. Returns true
// with both held by `source`, or false with nothing held.
bool open_config_source(ConfigSource& source, const char* path, const char* tag_path);
// True when the word that formatted input took from line[start, end) filled its `width` and the line goes on with more of it.
bool word_was_cut(const char* line, int start, int end, int width);
// Returns the first position from `p` on that holds white space or the end of the string.
const char* word_end(const char* p);
// Prints the error for an area path longer than `limit` characters: the whole path from `path` up to white space or the line's end.
void report_long_path(const char* path, int limit);
// Echoes "<%s>" with `tag` under show_tags, before the filter, so that the areas a list leaves out show too.
// Then calls link_area with `area_path` unless `tags` is not null and holds no entry equal to `tag` (a tag
// listed twice still links its area once). Returns link_area's answer (0 means stop reading), or 1 when the
// area was not passed on.
int offer_area(const char* tag, const char* area_path, const char* tags);

#endif
