#include "areas/config_reader.h"

#include <cstdlib>

#include "areas/tag_list.h"
#include "areas/text_file.h"
#include "link/area_pass.h"
#include "main/run_state.h"

ConfigSource::~ConfigSource() {
  if (in) std::fclose(in);
  std::free(tags);
}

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

int offer_area(const char* tag, const char* area_path, const char* tags) {
  if (show_tags) std::printf("<%s>\n", tag);
  if (tags && !tag_list_contains(tags, tag)) return 1;
  return link_area(area_path);
}
