// A fresh temporary directory per test, removed with everything in it.
#ifndef KESTRAN_TESTS_TEMP_DIR_H
#define KESTRAN_TESTS_TEMP_DIR_H

#include <string>

struct TempDir {
  std::string path;  // absolute path of the directory, without a trailing slash
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Path of `name` inside the directory.
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
// Writes `data` to `path`, replacing it. Returns true on success.
bool write_file(const std::string& path, const std::string& data);

#endif
