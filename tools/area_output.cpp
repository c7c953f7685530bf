#include "area_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Output buffer size of each file.
constexpr std::size_t kWriteBuffer = 1 << 20;

// The suffix of a file's temporary name.
constexpr char kTmpSuffix[] = ".new";

// Mode of a new file, before the umask.
constexpr mode_t kFileMode = 0666;

// The extensions of the files that an area of each format writes, the one that tells the format first.
const std::vector<std::string> kSquishWritten = {".sqd", ".sqi"};
const std::vector<std::string> kJamWritten = {".jhr", ".jdt", ".jdx", ".jlr"};
// The other files of an area that may stand at its path: the readers' last-read file of a Squish area.
const std::vector<std::string> kSquishOthers = {".sql"};

// What the two errors of an existing file say after "NAME exists, nothing was written ".
constexpr char kKeptHint[] = "(--force replaces the area)";
constexpr char kBothHint[] = "(a path cannot hold both a Squish and a JAM area)";

// Sets `*err` (when given) to `what` and returns false.
bool fail(std::string* err, std::string what) {
  if (err) *err = std::move(what);
  return false;
}

std::string sys_error() { return std::strerror(errno); }

// `s` with the letters a..z made capitals.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return s;
}

// True when a directory entry `name` exists (a dangling symbolic link too).
bool exists(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

// The first of PATH + each extension, lower case then upper case, that exists, or "".
std::string first_existing(const std::string& path, const std::vector<std::string>& extensions) {
  for (const std::string& ext : extensions) {
    for (const std::string& name : {path + ext, path + upper(ext)}) {
      if (exists(name)) return name;
    }
  }
  return "";
}

// Every name that a file of an area of `format` may have, but in upper case.
std::vector<std::string> area_extensions(OutputFormat format) {
  std::vector<std::string> v = format == OutputFormat::kJam ? kJamWritten : kSquishWritten;
  if (format == OutputFormat::kSquish) v.insert(v.end(), kSquishOthers.begin(), kSquishOthers.end());
  return v;
}

// The error of an existing file `name`, with `hint`.
bool fail_exists(std::string* err, const std::string& name, const char* hint) {
  return fail(err, name + " exists, nothing was written " + hint);
}

// How placing one file ended.
enum class Placed { kDone, kExists, kFailed };

// Moves `file` to its name without replacing a file of that name: a hard link, then the temporary name
// removed. A file system without hard links gets a check just before the rename instead.
Placed place_new(const OutputFile& file) {
  if (link(file.tmp.c_str(), file.name.c_str()) == 0) {
    unlink(file.tmp.c_str());
    return Placed::kDone;
  }
  if (errno == EEXIST) return Placed::kExists;
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
    return Placed::kFailed;
  if (exists(file.name)) return Placed::kExists;
  return std::rename(file.tmp.c_str(), file.name.c_str()) == 0 ? Placed::kDone : Placed::kFailed;
}

// Closes every open file and removes every temporary file; under kKeep also the files already placed.
void abandon(AreaOutput* out) {
  for (OutputFile& file : out->files) {
    if (file.f) {
      std::fclose(file.f);
      file.f = nullptr;
    }
    if (!file.placed) std::remove(file.tmp.c_str());
    else if (out->existing == ExistingArea::kKeep) std::remove(file.name.c_str());
    file.placed = false;
  }
  out->files.clear();
}

}  // namespace

AreaOutput::~AreaOutput() { abandon(this); }

bool check_area_path(const std::string& path, OutputFormat format, ExistingArea existing, std::string* err) {
  const OutputFormat other = format == OutputFormat::kJam ? OutputFormat::kSquish : OutputFormat::kJam;
  std::string found = first_existing(path, area_extensions(other));
  if (!found.empty()) return fail_exists(err, found, kBothHint);
  if (existing == ExistingArea::kReplace) return true;
  found = first_existing(path, area_extensions(format));
  if (!found.empty()) return fail_exists(err, found, kKeptHint);
  return true;
}

bool open_area_output(const std::string& path, OutputFormat format, ExistingArea existing, AreaOutput* out,
                      std::string* err) {
  if (!check_area_path(path, format, existing, err)) return false;
  out->existing = existing;
  for (const std::string& ext : format == OutputFormat::kJam ? kJamWritten : kSquishWritten) {
    OutputFile& file = out->files.emplace_back();
    file.name = path + ext;
    file.tmp = file.name + kTmpSuffix;
    // A fresh file, never one that a stale temporary name links to.
    std::remove(file.tmp.c_str());
    const int fd = open(file.tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd >= 0) file.f = fdopen(fd, "wb");
    if (!file.f) {
      const std::string e = "cannot create " + file.tmp + ": " + sys_error();
      if (fd >= 0) close(fd);
      else file.tmp.clear();  // not created: nothing of ours to remove
      abandon(out);
      return fail(err, e);
    }
    std::setvbuf(file.f, nullptr, _IOFBF, kWriteBuffer);
  }
  return true;
}

bool put_output(OutputFile& file, const void* p, std::size_t n, std::string* err) {
  if (n && std::fwrite(p, 1, n, file.f) != n) return fail(err, "cannot write " + file.tmp + ": " + sys_error());
  file.size += n;
  return true;
}

bool finish_area_output(AreaOutput* out, std::string* err) {
  for (OutputFile& file : out->files) {
    std::FILE* f = file.f;
    file.f = nullptr;
    if (std::fclose(f) != 0) {
      const std::string e = "cannot write " + file.tmp + ": " + sys_error();
      abandon(out);
      return fail(err, e);
    }
  }
  for (std::size_t i = out->files.size(); i-- > 0;) {
    OutputFile& file = out->files[i];
    const Placed p = out->existing == ExistingArea::kKeep ? place_new(file)
                     : std::rename(file.tmp.c_str(), file.name.c_str()) == 0 ? Placed::kDone
                                                                             : Placed::kFailed;
    if (p != Placed::kDone) {
      std::string e;
      if (p == Placed::kExists) fail_exists(&e, file.name, kKeptHint);
      else e = "cannot rename " + file.tmp + " to " + file.name + ": " + sys_error();
      abandon(out);
      return fail(err, e);
    }
    file.placed = true;
  }
  out->files.clear();
  return true;
}
