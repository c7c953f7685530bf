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

// Longest path word: the '$' and an area path of up to 255 characters.
constexpr int kPathWordWidth = 256;

// Reads the stream in pieces of at most 1023 characters, each taken as a
// line of its own. A line is an area line when it yields two words of at
// most 256 and 128 characters (a longer word spills into the next field)
// and the first begins with '$' (a Squish-format area); the rest of that
// word, up to 255 characters and possibly empty, is offered to link_area
// as the area path under the second word as tag. A path word longer than
// 256 characters is reported and its line is not linked: cut, it would
// name another area. The stream is left open: whoever opened it closes it.
// Returns 0 as soon as link_area answers 0 (no further line is read), 1
// after the last line (or a read error, which ends reading like the end of
// the file).
int read_areas_bbs_stream(std::FILE* in, const char* tags) {
  char line[1024];
  char path_word[257];
  char tag[129];
  while (text_read_line(line, sizeof line, in)) {
    int word_start = 0, word_stop = 0;
    if (std::sscanf(line, " %n%256s%n %128s", &word_start, path_word, &word_stop, tag) != 2) continue;
    if (path_word[0] != '$') continue;
    if (word_was_cut(line, word_start, word_stop, kPathWordWidth)) {
      report_long_path(line + word_start + 1, kPathWordWidth - 1);
      continue;
    }
    if (!offer_area(tag, path_word + 1, tags)) return 0;
  }
  return 1;
}
