// File descriptors of an open area: an owning holder and full positioned I/O.
#ifndef KESTRAN_MSGBASE_SQUISH_FILE_H
#define KESTRAN_MSGBASE_SQUISH_FILE_H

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

// Opens a regular file read-only, or for update read-write falling back to read-only, on a descriptor of 3 or above. Returns the fd, or -1.
int open_regular_file(const char* path, bool for_update);
// Closes the holder's descriptor. Returns 0 (also when none was open), or -1 when close() failed.
int close_file(FileHolder& f);
// Size of an open file in bytes, or -1 on failure.
off_t file_size(int fd);
// Reads up to `n` bytes at `at`, retrying short reads. Returns the bytes read (< n only at end of file), or -1.
ssize_t read_at(int fd, void* buf, std::size_t n, off_t at);
// Writes all `n` bytes at `at`, retrying short writes. Returns true when every byte was written.
bool write_at(int fd, const void* buf, std::size_t n, off_t at);

#endif
