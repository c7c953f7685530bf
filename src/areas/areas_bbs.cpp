#include "areas/areas_bbs.h"

#include "areas/config_reader.h"
#include "areas/text_file.h"

void read_areas_bbs(const char* path, const char* tag_path) {
  ConfigSource source;
  if (!open_config_source(source, path, tag_path)) return;
  read_areas_bbs_stream(source.file.stream, source.tags);
  // A file cut short by the size limit is said after the areas read before it.
  text_refused(source.file);
}

// The sscanf field widths are kAreasBbsPathWordWidth and kAreasBbsTagWidth;
// the buffers hold one more byte for the NUL. A JAM line is read by the same
// rules as a Squish line, and the area pass is handed its path alone: the
// format is the area pass's business, told by the files under the path.
int read_areas_bbs_stream(std::FILE* in, const char* tags) {
  char line[1024];
  char path_word[kAreasBbsPathWordWidth + 1];
  char tag[kAreasBbsTagWidth + 1];
  while (text_read_line(line, sizeof line, in)) {
    int word_start = 0, word_stop = 0;
    if (std::sscanf(line, " %n%256s%n %128s", &word_start, path_word, &word_stop, tag) != 2) continue;
    if (path_word[0] != kAreasBbsSquishMark && path_word[0] != kAreasBbsJamMark) continue;
    if (word_was_cut(line, word_start, word_stop, kAreasBbsPathWordWidth)) {
      report_long_path(line + word_start + 1, kAreasBbsPathWordWidth - 1);
      continue;
    }
    if (!offer_area(tag, path_word + 1, tags)) return 0;
  }
  return 1;
}
