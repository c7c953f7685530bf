// Every file of a test directory with its bytes, to show that a write left
// a directory exactly as it was, or made exactly the files it should.
#ifndef KESTRAN_TESTS_TOOLS_DIR_FILES_H
#define KESTRAN_TESTS_TOOLS_DIR_FILES_H

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.h"

// The entries of directory `dir` by name: a file's bytes, a symbolic link as "-> TARGET", a directory as "/".
inline std::map<std::string, std::string> dir_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) files[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_directory()) files[name] = "/";
    else files[name] = read_file(entry.path().string());
  }
  return files;
}

#endif
