#include "areas/import_log_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "areas/tag_list.h"
#include "run/error_line.h"

namespace {

// The permission bits a file made by the run may have: those of the file its bytes come from, but execution.
constexpr mode_t kDataModeBits = 0666;

// `log` up to and including its last '/', or "" when it names no directory.
std::string directory_part(const std::string& log) {
  const std::size_t slash = log.rfind('/');
  return slash == std::string::npos ? "" : log.substr(0, slash + 1);
}

// The files beside `log` that earlier runs renamed aside, in the order of their names.
std::vector<std::string> files_left_beside(const std::string& log) {
  const std::string dir = directory_part(log);
  const std::string prefix = log.substr(dir.size()) + kAsideMark;
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return found;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) found.push_back(dir + name);
  }
  ::closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

// A name for a file of this run beside `log` that no file has yet. Only
// this process makes names with its number, so none is taken between the
// look and the rename. A name that cannot be looked at is given as it is:
// the rename to it then fails and says so.
std::string fresh_aside_name(const std::string& log) {
  const std::string own = log + kAsideMark + std::to_string(::getpid()) + "-";
  for (unsigned n = 1;; ++n) {
    const std::string name = own + std::to_string(n);
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) return name;
  }
}

// Sets `*err` to the refusal of the file that `f` names. Returns kRefused.
ImportLogStep refuse(const ImportLogPlan& plan, const InputFile& f, std::string* err) {
  *err = plan.line + ": cannot read ImportLog " + f.path + ": " + input_failure_text(f);
  return ImportLogStep::kRefused;
}

// Opens the file at `path` into `*f`. Returns kDone with `*f` open, kDone with `*f` closed when there is no such
// file, or as open_import_log fails.
ImportLogStep open_one(const ImportLogPlan& plan, const std::string& path, InputFile* f, std::string* err) {
  if (input_open(f, path.c_str(), true)) return ImportLogStep::kDone;
  switch (f->failure) {
    case InputFailure::kOpen:
      if (f->error == ENOENT) return ImportLogStep::kDone;
      print_error("\nERROR: Can't open %s.\n", path.c_str());
      return ImportLogStep::kFailed;
    case InputFailure::kStopped: return ImportLogStep::kStopped;
    default: return refuse(plan, *f, err);
  }
}

// Renames the file at `path` to a name of this run. Returns that name, "" when the file is gone (another run
// took it), or `path` itself after "Can't rename" when it stays where it is.
std::string rename_aside(const std::string& log, const std::string& path) {
  const std::string aside = fresh_aside_name(log);
  if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
  if (errno == ENOENT) return "";
  print_error("\nERROR: Can't rename %s.\n", path.c_str());
  return path;
}

// Takes the file at `path` into `*files`: renamed aside first with `move_aside`, then opened. Returns as
// open_import_log does.
ImportLogStep take_file(const ImportLogPlan& plan, const std::string& path, bool move_aside,
                        std::vector<ImportLogFile>* files, std::string* err) {
  ImportLogFile file;
  // The log is looked at before it is moved: one that is no regular file, or too large, stays where it is.
  ImportLogStep step = open_one(plan, path, &file.input, err);
  if (step != ImportLogStep::kDone || file.input.fd < 0 || !move_aside) {
    if (step == ImportLogStep::kDone && file.input.fd >= 0) files->push_back(file);
    return step;
  }
  const std::string aside = rename_aside(plan.path, path);
  if (aside != path) {
    // What is open may not be what was renamed, if another run took the file in between: the renamed file is
    // opened anew.
    input_close(&file.input);
    if (aside.empty()) return ImportLogStep::kDone;
    step = open_one(plan, aside, &file.input, err);
    if (step != ImportLogStep::kDone || file.input.fd < 0) return step;
    file.aside = true;
  }
  files->push_back(file);
  return ImportLogStep::kDone;
}

// Closes every file of `files` and empties it.
void close_all(std::vector<ImportLogFile>* files) {
  for (ImportLogFile& f : *files) input_close(&f.input);
  files->clear();
}

// Reads the bytes [from, to) of the file of `fd` into `*bytes`. Returns true, or false when they cannot be had.
bool read_range(int fd, off_t from, off_t to, std::string* bytes) {
  bytes->resize(std::size_t(to - from));
  std::size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t got = ::pread(fd, bytes->data() + done, bytes->size() - done, from + off_t(done));
    if (got > 0) {
      done += std::size_t(got);
    } else if (got == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Writes all of `bytes` to `fd`. Returns true, or false when that fails.
bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += std::size_t(put);
    } else if (put == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

// After the delete of `f`, which was read or copied up to `upto`: what
// another program added to it since goes into a new file renamed aside,
// which the next run reads. Such a program had opened the log before it was
// renamed and was still in the middle of its open or its write.
void keep_what_came_since(const std::string& log, const ImportLogFile& f, std::uint64_t upto) {
  struct stat st;
  std::string bytes;
  if (::fstat(f.input.fd, &st) != 0 || std::uint64_t(st.st_size) <= upto ||
      !read_range(f.input.fd, off_t(upto), st.st_size, &bytes)) {
    return;
  }
  const std::string name = fresh_aside_name(log);
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, st.st_mode & kDataModeBits);
  if (fd < 0) return;
  write_all(fd, bytes);
  ::close(fd);
}

// Adds the whole of `f` to the end of the log, with a line feed when it does
// not end in one, in one write as a tosser appends, and deletes it. Returns
// true when all of it is in the log and it is gone.
bool append_to_log(const std::string& log, const ImportLogFile& f) {
  struct stat st;
  std::string bytes;
  if (::fstat(f.input.fd, &st) != 0 || !read_range(f.input.fd, 0, st.st_size, &bytes)) return false;
  const std::uint64_t copied = bytes.size();
  if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && write_all(fd, bytes);
  if (::close(fd) != 0 || !written || ::unlink(f.input.path.c_str()) != 0) return false;
  keep_what_came_since(log, f, copied);
  return true;
}

// Gives the file `f` back to the log: it becomes the log again when there is
// none (a tosser that still holds it writes on into the log), else it is
// added to the log's end when no other program holds it open for writing.
// Otherwise it stays where it is, and the next run reads it.
void give_back(const std::string& log, const ImportLogFile& f) {
  const char* path = f.input.path.c_str();
  if (::link(path, log.c_str()) == 0) {
    ::unlink(path);
    return;
  }
  if (errno == EEXIST && file_writers(f.input.fd) != FileWriters::kSome) append_to_log(log, f);
}

// Deletes the file `f` renamed aside, after a run that linked every area of
// it: unless another program holds it open for writing, or added to it
// since it was read; such a file is given back.
void delete_aside(const ImportLogPlan& plan, const ImportLogFile& f) {
  if (file_writers(f.input.fd) == FileWriters::kSome) {
    std::fprintf(stderr, "\nWARNING: %s kept: another program holds it open for writing.\n", plan.path.c_str());
    give_back(plan.path, f);
    return;
  }
  const int deleted = delete_unchanged_file(f.input.path, f.state);
  if (deleted == 0) give_back(plan.path, f);
  if (deleted == 1) keep_what_came_since(plan.path, f, f.input.taken);
  if (deleted < 0) print_error("\nERROR: Can't delete %s.\n", f.input.path.c_str());
}

}  // namespace

ImportLogStep open_import_log(const ImportLogPlan& plan, bool move_aside, std::vector<ImportLogFile>* files,
                              std::string* err) {
  files->clear();
  std::vector<std::string> paths = files_left_beside(plan.path);
  paths.push_back(plan.path);
  for (const std::string& path : paths) {
    const ImportLogStep step = take_file(plan, path, move_aside, files, err);
    if (step != ImportLogStep::kDone) {
      close_all(files);
      return step;
    }
  }
  return ImportLogStep::kDone;
}

ImportLogStep read_import_log(const ImportLogPlan& plan, std::vector<ImportLogFile>& files, char** list,
                              std::string* err) {
  *list = nullptr;
  for (ImportLogFile& f : files) {
    std::FILE* stream = input_stream(&f.input);
    if (!stream) {
      std::free(*list);
      *list = nullptr;
      print_error("\nERROR: Can't open %s.\n", f.input.path.c_str());
      return ImportLogStep::kFailed;
    }
    TagListScan scan;
    char* tags = read_tag_list_stream(stream, &scan);
    std::fclose(stream);
    take_file_state(f.input.path, &f.state);
    bool too_large = scan.too_large || f.input.failure == InputFailure::kTooLarge;
    const bool stopped = f.input.failure == InputFailure::kStopped;
    if (tags && !too_large && !stopped) {
      warn_path_lines(plan.path.c_str(), scan);
      *list = tag_list_join(*list, tags, &too_large);
      if (*list) continue;
      tags = nullptr;
    }
    std::free(tags);
    std::free(*list);
    *list = nullptr;
    if (stopped) return ImportLogStep::kStopped;
    if (!too_large) return ImportLogStep::kFailed;
    f.input.failure = InputFailure::kTooLarge;
    return refuse(plan, f.input, err);
  }
  bool too_large = false;
  if (!*list) *list = tag_list_join(nullptr, nullptr, &too_large);  // no file, no tags
  return *list ? ImportLogStep::kDone : ImportLogStep::kFailed;
}

void finish_import_log(const ImportLogPlan& plan, std::vector<ImportLogFile>& files, ImportLogEnd end) {
  for (const ImportLogFile& f : files) {
    if (!f.aside) continue;
    if (end == ImportLogEnd::kLinked) delete_aside(plan, f);
    if (end == ImportLogEnd::kKept) give_back(plan.path, f);
  }
  close_all(&files);
}
