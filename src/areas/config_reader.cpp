#include "areas/config_reader.h"

#include <cctype>
#include <cstdlib>

#include "areas/tag_list.h"
#include "areas/text_file.h"
#include "link/area_pass.h"
#include "main/run_state.h"

// Closes the file and releases the tag list, whichever of them is held.
ConfigSource::~ConfigSource() {
  if (in) std::fclose(in);
  std::free(tags);
}

// The tag list comes first: when it cannot be loaded (read_tag_list has
// said why) the configuration file is not opened and nothing more is
// printed. When the file cannot be opened (also for an empty path),
// "Can't open" names it and the list is released. Returns 1 with both held
// by `source`, or 0 with nothing held.
int open_config_source(ConfigSource& source, const char* path, const char* tag_path) {
  if (tag_path) {
    source.tags = read_tag_list(tag_path);
    if (!source.tags) return 0;
  }
  source.in = text_open(path);
  if (!source.in) {
    std::fprintf(stderr, "\nERROR: Can't open %s.\n", path);
    std::free(source.tags);
    source.tags = nullptr;
    return 0;
  }
  return 1;
}

namespace {

// White space as formatted input reads it between words.
bool is_word_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// A field of formatted input ends at white space or at its width. Only when
// it took `width` characters and the next one is neither white space nor
// the end of the line was the word cut.
int word_was_cut(const char* line, int start, int end, int width) {
  return end - start == width && line[end] != '\0' && !is_word_space(line[end]);
}

// White space ends a word as it does for formatted input.
const char* word_end(const char* p) {
  while (*p != '\0' && !is_word_space(*p)) ++p;
  return p;
}

// A cut path names another area (or none), so the line is not linked; the
// sysop is told which path to shorten.
void report_long_path(const char* path, int limit) {
  const int length = int(word_end(path) - path);
  std::fprintf(stderr, "\nERROR: (%.*s) Area path longer than %d characters, area not linked.\n", length, path,
               limit);
}

// Echoes "<%s>" with the tag under show_tags before the filter, so that the
// areas the list leaves out show too. Without a list, or when the list holds
// the tag (the first equal entry is enough, so a tag listed twice still
// links its area once), calls link_area. Returns link_area's answer (0 means
// stop reading), or 1 when the area was not passed on.
int offer_area(const char* tag, const char* area_path, const char* tags) {
  if (show_tags) std::printf("<%s>\n", tag);
  if (tags && !tag_list_contains(tags, tag)) return 1;
  return link_area(area_path);
}
