#include "areas/squish_config.h"

#include <cstring>

#include "areas/config_reader.h"
#include "areas/tag_list.h"
#include "areas/text_file.h"

void read_squish_config(const char* path, const char* tag_path) {
  ConfigSource source;
  if (!open_config_source(source, path, tag_path)) return;
  read_squish_config_stream(source.file.stream, source.tags);
  // A file cut short by the size limit is said after the areas read before it.
  text_refused(source.file);
}

// The field widths of sscanf make the word limits; the buffers hold one more
// byte for the NUL.
// Longest area path of a configuration line.
constexpr int kPathWidth = 256;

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
