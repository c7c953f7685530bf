// File descriptors of an open area: an owning holder and full positioned I/O.
#ifndef KESTRAN_MSGBASE_AREA_FILE_H
#define KESTRAN_MSGBASE_AREA_FILE_H

#include <sys/types.h>

#include <cstddef>

// Owns one file descriptor; closes it when destroyed unless already closed.
struct FileHolder {
  int fd = -1;
  FileHolder() = default;
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
};

// Opens the regular file at `path` read-only or, with `for_update`, read-write where that is allowed and
// read-only where only reading is (then `*write_error`, when given, gets the errno of the read-write open).
// Never blocks on the open and never takes a controlling terminal. The fd is never one of the standard
// streams' 0 to 2. Returns the fd, or -1 (errno EINVAL for a file that is not a regular one).
int open_regular_file(const char* path, bool for_update, int* write_error = nullptr);
// The file names of an area's two files: its main file (.sqd, .jhr), which
// updates write, and its index (.sqi, .jdx), which is only read; each an
// extension of 4 characters with its dot, lower case and upper case.
struct AreaFileNames {
  const char* main;
  const char* index;
  const char* main_upper;
  const char* index_upper;
};

// Opens the two files of the area at `path` into `main` and `index`: PATH +
// the lower-case extensions when the lower-case main file exists, else PATH +
// the upper-case pair; the pair is never mixed, so that a stray index of
// another case is never paired with the main file. The main file is opened
// as open_regular_file opens it with `for_update` (its read-write errno into
// `*write_error`), the index read-only. Returns true when both are open, with
// `*writable` telling whether the main file is open read-write; false
// otherwise, with errno from the failed open and `*failed` the extension of
// the file that failed (the lower-case main file's when neither main file
// exists).
bool open_area_files(const char* path, const AreaFileNames& names, bool for_update, FileHolder* main,
                     FileHolder* index, bool* writable, int* write_error, const char** failed);
// True when the directory part of `path` (up to its last '/'; "." when it has
// none) names a directory, or cannot be looked at; false when it does not
// exist or is something else.
bool directory_of_exists(const char* path);
// True when `fd` is open for writing (read-write); false for a read-only descriptor or a failed query.
bool file_writable(int fd);
// Closes the holder's descriptor and forgets it. Returns 0 (also when none was open, and after an interrupted
// close, which has released the descriptor too), or -1 when close() failed.
int close_file(FileHolder& f);
// Size of an open file in bytes, or -1 on failure.
off_t file_size(int fd);
// Reads up to `n` bytes at `at`, going on after short reads and EINTR. Returns the bytes read (< n only at
// end of file), or -1 on an error.
ssize_t read_at(int fd, void* buf, std::size_t n, off_t at);
// Writes all `n` bytes at `at`, going on after short writes and EINTR. Returns true when every byte was
// written, false on an error or a write that makes no progress.
bool write_at(int fd, const void* buf, std::size_t n, off_t at);

#endif
