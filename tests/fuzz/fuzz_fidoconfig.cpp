// Fuzz target: the tosser configuration reader and the area list written
// from it, on arbitrary file contents.
//
// Input: a flags byte, then three files held in memory, "config" (read
// first), "a" and "b": a 2-byte little-endian length and that many bytes of
// config (cut to what the input holds), the same for a, and the rest as b.
// Flag bit 0 asks for the --explain lines. The files may include each other
// under those names; nothing is read from disk and nothing is run.
//
// Checks: every area, and every ImportLog or LinkWithImportLog setting read,
// names one of the three files and a line from 1 on; the area list is
// exactly one line per area that is to be linked, in order; each line, read
// as KESTRAN's AREAS.BBS reader reads it, gives that area's path and tag
// unchanged, and the reader itself offers exactly those paths to link_area.
// A failed check prints what failed and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../../tools/areas_list.h"
#include "areas/areas_bbs.h"
#include "areas/fidoconfig.h"
#include "areas/fidoconfig_areas.h"
#include "link/area_pass.h"

namespace {

constexpr std::size_t kLineMax = 1024;

// The paths the AREAS.BBS reader offered, in order.
std::vector<std::string> offered;

// Prints the failed check and ends the process so the fuzzer keeps the input.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_fidoconfig: %s\n", what);
  std::abort();
}

// Takes a 2-byte little-endian length and that many bytes (cut to what is left) from `*data`.
std::string take_part(const uint8_t** data, std::size_t* size) {
  if (*size < 2) {
    *data += *size;
    *size = 0;
    return "";
  }
  std::size_t len = std::size_t((*data)[0]) | std::size_t((*data)[1]) << 8;
  *data += 2;
  *size -= 2;
  if (len > *size) len = *size;
  std::string part(reinterpret_cast<const char*>(*data), len);
  *data += len;
  *size -= len;
  return part;
}

// Everything written to a memory stream, which is closed.
std::string close_memstream(std::FILE* f, char** buf, std::size_t* size) {
  std::fclose(f);
  std::string text(*buf, *size);
  std::free(*buf);
  return text;
}

// Checks the area list `list` against the selected areas of `config`.
void check_list(const FidoConfig& config, const std::string& list) {
  std::vector<const ConfigArea*> selected;
  std::vector<AreaFormat> formats;
  for (const ConfigArea& a : config.areas) {
    const AreaChoice c = choose_config_area(a);
    if (c.format == AreaFormat::kNone) continue;
    if (!c.reason.empty() || c.reported) fail("an area to link with a reason");
    if ((c.format == AreaFormat::kJam) != (a.type == "Jam")) fail("format not of the area's type");
    selected.push_back(&a);
    formats.push_back(c.format);
  }
  std::size_t at = 0, n = 0;
  while (at < list.size()) {
    std::size_t nl = list.find('\n', at);
    if (nl == std::string::npos) fail("area list line without a line feed");
    const std::string line = list.substr(at, nl + 1 - at);
    at = nl + 1;
    if (n >= selected.size()) fail("more lines than selected areas");
    if (line.size() >= kLineMax) fail("area list line longer than the reader's buffer");
    char path_word[257], tag[129];
    if (std::sscanf(line.c_str(), " %256s %128s", path_word, tag) != 2) fail("line does not give two words");
    if (path_word[0] != area_list_mark(formats[n])) fail("path word without the mark of its format");
    if (selected[n]->path != path_word + 1) fail("path read back differs");
    if (selected[n]->tag != tag) fail("tag read back differs");
    if (std::strlen(line.c_str()) != line.size()) fail("NUL in an area list line");
    ++n;
  }
  if (n != selected.size()) fail("fewer lines than selected areas");

  offered.clear();
  std::string bytes = list;
  std::FILE* in = bytes.empty() ? std::fopen("/dev/null", "rb") : fmemopen(bytes.data(), bytes.size(), "rb");
  if (!in) fail("cannot open a memory stream");
  if (read_areas_bbs_stream(in, nullptr) != 1) fail("AREAS.BBS reader stopped");
  std::fclose(in);
  if (offered.size() != selected.size()) fail("AREAS.BBS reader offered another number of areas");
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (offered[i] != selected[i]->path) fail("AREAS.BBS reader offered another path");
  }
}

}  // namespace

// The area pass's stand-in: records the path and answers 1 (go on).
int link_area(const char* path) {
  offered.push_back(path);
  return 1;
}

// The readers name the area's tag too; the stand-in looks at the path.
int link_tagged_area(const char* path, const char*) { return link_area(path); }

// Runs one input as described at the top. Returns 0; aborts on a failed check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool explain = data[0] & 1;
  ++data;
  --size;
  std::map<std::string, std::string> files;
  files["config"] = take_part(&data, &size);
  files["a"] = take_part(&data, &size);
  files["b"] = std::string(reinterpret_cast<const char*>(data), size);

  FidoConfig config;
  ConfigFiles source;
  source.memory = &files;
  std::string err;
  if (!read_fidoconfig("config", source, &config, &err)) {
    if (err.empty()) fail("failed read without a message");
    return 0;
  }
  for (const ConfigArea& a : config.areas) {
    if (!files.count(a.file) || a.line < 1) fail("area without its file and line");
  }
  for (const ConfigSetting* s : {&config.import_log, &config.link_with_import_log}) {
    if (s->line ? !files.count(s->file) : !s->file.empty() || !s->value.empty()) fail("setting without its file and line");
  }
  char *out_buf = nullptr, *err_buf = nullptr;
  std::size_t out_size = 0, err_size = 0;
  std::FILE* out = open_memstream(&out_buf, &out_size);
  std::FILE* diag = open_memstream(&err_buf, &err_size);
  if (!out || !diag) fail("cannot open a memory stream");
  if (!write_areas_list(config, explain, out, diag)) fail("writing the area list failed");
  const std::string list = close_memstream(out, &out_buf, &out_size);
  close_memstream(diag, &err_buf, &err_size);
  check_list(config, list);
  return 0;
}
