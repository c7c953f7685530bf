#include "areas/squish_config.h"

#include <cstring>

#include "areas/config_reader.h"
#include "areas/tag_list.h"
#include "areas/text_file.h"

// Loads the tag list (if `tag_path` is non-null), opens the configuration
// and reads it; the file is closed and the list released on every way out,
// after a stop by link_area too. Failures are printed by the helpers.
void read_squish_config(const char* path, const char* tag_path) {
  ConfigSource source;
  if (!open_config_source(source, path, tag_path)) return;
  read_squish_config_stream(source.in, source.tags);
}

// Longest area path of a configuration line.
constexpr int kPathWidth = 256;

// Reads the stream in pieces of at most 1023 characters, each taken as a
// line of its own. A line is an area line when it yields four words of at
// most 15, 128, 256 and 10 characters (a longer word spills into the next
// field), the first is "EchoArea" in any letter case and the fourth holds a
// '$' (a Squish-format area). Its path is then offered to link_area under
// its tag. A path longer than 256 characters would be cut and name another
// area: an EchoArea line with such a path whose word after the path holds a
// '$' is reported and not linked; without the '$' it is skipped as before.
// The stream is left open: whoever opened it closes it. Returns 0 as soon as
// link_area answers 0 (no further line is read), 1 after the last line (or a
// read error, which ends reading like the end of the file).
int read_squish_config_stream(std::FILE* in, const char* tags) {
  char line[1024];
  char keyword[16];
  char tag[129];
  char path[257];
  char flags[11];
  while (text_read_line(line, sizeof line, in)) {
    int path_start = 0, path_end = 0;
    if (std::sscanf(line, " %15s %128s %n%256s%n %10s", keyword, tag, &path_start, path, &path_end, flags) != 4)
      continue;
    if (!ascii_equal_nocase(keyword, "EchoArea")) continue;
    if (word_was_cut(line, path_start, path_end, kPathWidth)) {
      // The flags field took the rest of the path; the real flags follow it.
      if (std::sscanf(word_end(line + path_start), " %10s", flags) == 1 && std::strchr(flags, '$'))
        report_long_path(line + path_start, kPathWidth);
      continue;
    }
    if (!std::strchr(flags, '$')) continue;
    if (!offer_area(tag, path, tags)) return 0;
  }
  return 1;
}
