// Fuzz target: the tag-list, Squish configuration and AREAS.BBS readers on
// arbitrary file contents.
//
// Input: a flags byte, a stop byte, a 2-byte little-endian length, that many
// bytes of tag file (cut to what the input holds), and the rest as the
// configuration file. Flag bit 0 loads the tag list and filters by it, bit 1
// sets show_tags (the echoes go to standard output). Both configuration
// readers read the same bytes, each from its own memory stream; the
// link_area of this binary stands in for the area pass and answers 0 on its
// call number `stop` (0: never).
//
// Checks: the tag list is a block of non-empty entries of at most 128
// characters, none ending in a line feed, each found by tag_list_contains;
// every path offered is at most 256 characters (255 from AREAS.BBS); no
// call comes after link_area answered 0; a reader answers 0 exactly when
// link_area did. A failed check prints what failed and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "areas/areas_bbs.h"
#include "areas/squish_config.h"
#include "areas/tag_list.h"
#include "link/area_pass.h"
#include "run/run_state.h"

namespace {

// The stand-in's state for one reader run.
struct StubState {
  int calls = 0;           // link_area calls so far
  int stop_at = 0;         // call number that answers 0; 0 = none
  bool stopped = false;    // link_area has answered 0
  std::size_t longest = 256;  // longest path allowed
};
StubState stub;

// Prints the failed check and ends the process so the fuzzer keeps the input.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_config_readers: %s\n", what);
  std::abort();
}

// A read-only stream over `bytes`; an empty one reads /dev/null (glibc's
// memory streams refuse a size of 0). Aborts when none can be had.
std::FILE* open_bytes(std::vector<char>& bytes) {
  std::FILE* f = bytes.empty() ? std::fopen("/dev/null", "rb") : fmemopen(bytes.data(), bytes.size(), "rb");
  if (!f) fail("cannot open a memory stream");
  return f;
}

// Checks the tag list block as described at the top.
void check_tag_list(const char* list) {
  for (const char* entry = list; entry[0] != '\0'; entry += kTagEntrySize) {
    const void* nul = std::memchr(entry, 0, kTagEntrySize);
    if (!nul) fail("tag entry without a NUL");
    std::size_t len = std::size_t(static_cast<const char*>(nul) - entry);
    if (entry[len - 1] == '\n') fail("tag entry keeps its line feed");
    if (!tag_list_contains(list, entry)) fail("tag list does not contain its own entry");
  }
}

// Runs `reader` over a fresh stream of `config` with the stand-in reset, and
// checks its answer against the stand-in's.
void run_reader(int (*reader)(std::FILE*, const char*), std::vector<char>& config, const char* tags,
                int stop_at, std::size_t longest) {
  stub = StubState{};
  stub.stop_at = stop_at;
  stub.longest = longest;
  std::FILE* in = open_bytes(config);
  int rc = reader(in, tags);
  std::fclose(in);
  if (rc != 0 && rc != 1) fail("reader answered neither 0 nor 1");
  if ((rc == 0) != stub.stopped) fail("reader answer does not follow link_area's");
}

}  // namespace

// The area pass's stand-in: counts the call and checks the path. Returns 0
// on call number stub.stop_at, else 1; aborts when called after a 0.
int link_area(const char* path) {
  if (stub.stopped) fail("link_area called after it answered 0");
  if (std::strlen(path) > stub.longest) fail("area path too long");
  ++stub.calls;
  if (stub.calls == stub.stop_at) {
    stub.stopped = true;
    return 0;
  }
  return 1;
}

// The readers name the area's tag too; the stand-in looks at the path.
int link_tagged_area(const char* path, const char*) { return link_area(path); }

// Runs one input as described at the top. Returns 0; aborts on a failed check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  const int stop_at = data[1];
  std::size_t tag_len = std::size_t(data[2]) | std::size_t(data[3]) << 8;
  if (tag_len > size - 4) tag_len = size - 4;
  std::vector<char> tag_file(data + 4, data + 4 + tag_len);
  std::vector<char> config(data + 4 + tag_len, data + size);

  show_tags = (flags & 2) ? 1 : 0;
  char* tags = nullptr;
  if (flags & 1) {
    std::FILE* in = open_bytes(tag_file);
    tags = read_tag_list_stream(in);
    std::fclose(in);
    if (!tags) fail("tag list not loaded");
    check_tag_list(tags);
  }
  run_reader(read_squish_config_stream, config, tags, stop_at, 256);
  run_reader(read_areas_bbs_stream, config, tags, stop_at, 255);
  std::free(tags);
  show_tags = 0;
  return 0;
}
