#include "support/stub_link_area.h"

#include "link/area_pass.h"

namespace {

std::vector<std::string> recorded_paths;
int stop_at_call = 0;

}  // namespace

void stub_link_area_reset(int stop_at) {
  recorded_paths.clear();
  stop_at_call = stop_at;
}

const std::vector<std::string>& stub_link_area_paths() { return recorded_paths; }

// Records `path`. Returns 0 on the chosen call, else 1.
int link_area(const char* path) {
  recorded_paths.emplace_back(path);
  // The path is already stored, so the size is this call's 1-based number.
  return static_cast<int>(recorded_paths.size()) == stop_at_call ? 0 : 1;
}

// The readers name the tag too; the path is what the tests look at.
int link_tagged_area(const char* path, const char*) { return link_area(path); }
