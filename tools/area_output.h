// The files of a new area as the Squish and the JAM writer put them at a base
// path: what may stand there already, and how they get there. Each file is
// written under a temporary name (NAME.new) through a large buffer, and all
// are moved into place once every one is written, the one that tells the
// format (.sqd, .jhr) last. An area at the path is kept unless the caller
// asks to replace it; an area of the other format is always kept, since a
// path with both formats cannot be linked.
#ifndef KESTRAN_TOOLS_AREA_OUTPUT_H
#define KESTRAN_TOOLS_AREA_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The format of an area to be written.
enum class OutputFormat {
  kSquish,  // PATH.sqd, PATH.sqi
  kJam,     // PATH.jhr, PATH.jdt, PATH.jdx, PATH.jlr (empty)
};

// What a writer does when a file of an area of its format is at the path.
enum class ExistingArea {
  kKeep,     // writes nothing and fails; a file that appears during the write is not replaced either
  kReplace,  // replaces the files that it writes (it removes no other file)
};

// One file of the area being written.
struct OutputFile {
  std::string name;        // PATH.sqd, ...
  std::string tmp;         // name + ".new", where it is written
  std::FILE* f = nullptr;  // open while it is written
  uint64_t size = 0;       // bytes written so far
  bool placed = false;     // moved to `name`
};

// The files of one area being written, in the format's order (.sqd, .sqi or
// .jhr, .jdt, .jdx, .jlr). When it goes away unfinished it closes them and
// removes every temporary file.
struct AreaOutput {
  std::vector<OutputFile> files;
  ExistingArea existing = ExistingArea::kKeep;
  AreaOutput() = default;
  AreaOutput(const AreaOutput&) = delete;
  AreaOutput& operator=(const AreaOutput&) = delete;
  ~AreaOutput();
};

// Checks, without writing anything, that an area of `format` may be written at `path`. A file of the other
// format (its names of the list below, in either case) is always in the way; a file of the same format only
// under kKeep. The names looked at: PATH.sqd, .sqi and the readers' .sql; PATH.jhr, .jdt, .jdx and .jlr; and
// the same in upper case. Returns true, or false with `err` set to "NAME exists, nothing was written (...)"
// for the first such file found, the other format's first.
bool check_area_path(const std::string& path, OutputFormat format, ExistingArea existing, std::string* err);

// Checks the path (check_area_path), then creates the temporary files of an area of `format` at `path`,
// empty, each in place of any stale file of that name. Returns true with `out` holding them open, or false
// with `err` set ("cannot create TMP: REASON") and no temporary file left.
bool open_area_output(const std::string& path, OutputFormat format, ExistingArea existing, AreaOutput* out,
                      std::string* err);

// Appends `n` bytes at `p` to `file`. Returns true, or false with `err` set ("cannot write TMP: REASON").
bool put_output(OutputFile& file, const void* p, std::size_t n, std::string* err);

// Closes the temporary files and moves them into place, the last one first. Under kKeep a file is placed only
// where no file of its name exists (a hard link, or where the file system has none, a check just before the
// rename). Returns true, or false with `err` set, every temporary file removed and, under kKeep, the files it
// had placed removed again, so that the path is as it was.
bool finish_area_output(AreaOutput* out, std::string* err);

#endif
