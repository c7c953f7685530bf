// The area files of the fuzz targets that run a message-base layer on real
// files: a directory of the process's own, and whole-file writes and reads.
#ifndef KESTRAN_TESTS_FUZZ_FUZZ_FILES_H
#define KESTRAN_TESTS_FUZZ_FUZZ_FILES_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The directory made by fuzz_area_base and the extensions of the files in it.
struct FuzzWorkDir {
  std::string dir;
  std::vector<std::string> extensions;
};

inline FuzzWorkDir& fuzz_work_dir() {
  static FuzzWorkDir work;
  return work;
}

// Removes DIR/area.EXT for each extension, then the directory; registered with atexit.
inline void fuzz_remove_work_dir() {
  const FuzzWorkDir& work = fuzz_work_dir();
  if (work.dir.empty()) return;
  for (const std::string& ext : work.extensions) unlink((work.dir + "/area" + ext).c_str());
  rmdir(work.dir.c_str());
}

// Base path DIR/area of the area in this process's directory, which the
// first call makes (named `prefix` and six random characters, on /dev/shm
// when writable, else under TMPDIR or /tmp) and has removed at exit with the
// files of the `extensions` given then. Returns the path, or "" when no
// directory can be made.
inline const std::string& fuzz_area_base(const char* prefix, std::vector<std::string> extensions) {
  static const std::string base = [&] {
    const char* root = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string name = std::string(root && *root ? root : "/tmp") + "/" + prefix + "XXXXXX";
    if (!mkdtemp(name.data())) return std::string();
    fuzz_work_dir() = FuzzWorkDir{name, std::move(extensions)};
    std::atexit(fuzz_remove_work_dir);
    return name + "/area";
  }();
  return base;
}

// Replaces the file at `path` with `b`. Returns true when all of it was written.
inline bool fuzz_put_file(const std::string& path, const std::vector<uint8_t>& b) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < b.size()) {
    ssize_t n = write(fd, b.data() + done, b.size() - done);
    if (n <= 0) break;
    done += std::size_t(n);
  }
  return close(fd) == 0 && done == b.size();
}

// Sets `*b` to the whole file at `path`. Returns true, or false when it cannot be opened or read.
inline bool fuzz_get_file(const std::string& path, std::vector<uint8_t>* b) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  b->clear();
  uint8_t chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    b->insert(b->end(), chunk, chunk + n);
  }
  close(fd);
  return true;
}

#endif
