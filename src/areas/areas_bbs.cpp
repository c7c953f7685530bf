#include "areas/areas_bbs.h"

#include "areas/config_reader.h"
#include "areas/text_file.h"

// Loads the tag list (if `tag_path` is non-null), opens the area list and
// reads it; the file is closed and the list released on every way out,
// after a stop by link_area too. Failures are printed by the helpers.
void read_areas_bbs(const char* path, const char* tag_path) {
  ConfigSource source;
  if (!open_config_source(source, path, tag_path)) return;
  read_areas_bbs_stream(source.in, source.tags);
}

// Reads the stream in pieces of at most 1023 characters, each taken as a
// line of its own. A line is an area line when it yields two words of at
// most 256 and 128 characters (a longer word spills into the next field)
// and the first begins with '$' (a Squish-format area); the rest of that
// word, up to 255 characters and possibly empty, is offered to link_area
// as the area path under the second word as tag. The stream is left open:
// whoever opened it closes it. Returns 0 as soon as link_area answers 0 (no
// further line is read), 1 after the last line (or a read error, which ends
// reading like the end of the file).
int read_areas_bbs_stream(std::FILE* in, const char* tags) {
  char line[1024];
  char path_word[257];
  char tag[129];
  while (text_read_line(line, sizeof line, in)) {
    if (std::sscanf(line, " %256s %128s", path_word, tag) != 2) continue;
    if (path_word[0] != '$') continue;
    if (!offer_area(tag, path_word + 1, tags)) return 0;
  }
  return 1;
}
