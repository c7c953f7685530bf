#include "areas/config_reader.h"

#include <cctype>
#include <cstdlib>

#include "areas/tag_list.h"
#include "link/area_pass.h"
#include "run/error_line.h"
#include "run/run_state.h"

ConfigSource::~ConfigSource() {
  text_close(&file);
  std::free(tags);
}

bool open_config_source(ConfigSource& source, const char* path, const char* tag_path) {
  if (tag_path) {
    source.tags = read_tag_list(tag_path);
    if (!source.tags) return false;
  }
  if (!text_open(&source.file, path)) {
    text_refused(source.file);
    std::free(source.tags);
    source.tags = nullptr;
    return false;
  }
  return true;
}

namespace {

// White space as formatted input reads it between words.
bool is_word_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Formatted input ends a field at white space or at its width.
bool word_was_cut(const char* line, int start, int end, int width) {
  return end - start == width && line[end] != '\0' && !is_word_space(line[end]);
}

const char* word_end(const char* p) {
  while (*p != '\0' && !is_word_space(*p)) ++p;
  return p;
}

// A cut path would name another area (or none): the sysop is told which path to shorten.
void report_long_path(const char* path, int limit) {
  const int length = int(word_end(path) - path);
  print_error("\nERROR: (%.*s) Area path longer than %d characters, area not linked.\n", length, path,
               limit);
}

int offer_area(const char* tag, const char* area_path, const char* tags) {
  if (show_tags) std::printf("<%s>\n", tag);
  if (tags && !tag_list_contains(tags, tag)) return 1;
  return link_tagged_area(area_path, tag);
}
