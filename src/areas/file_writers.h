// Whether another program holds a file open for writing: a tosser that
// opened the import log before KESTRAN renamed it aside may still append to
// the renamed file, and it must not be deleted under such a writer.
#ifndef KESTRAN_AREAS_FILE_WRITERS_H
#define KESTRAN_AREAS_FILE_WRITERS_H

// What the system says of the writers of a file.
enum class FileWriters {
  kNone,     // no process has it open for writing
  kSome,     // a process has it open for writing
  kUnknown,  // the system cannot tell (see file_writers)
};

// Asks the system whether any process has the file of `fd` (a regular file open read-only) open for writing:
// it grants a read lease only when none has, and the lease is given back at once. Returns kNone or kSome, or
// kUnknown when no lease can be asked for: the file belongs to another user (and the process may not take leases
// of other users' files), its file system has no leases (a network mount), or the system knows none.
FileWriters file_writers(int fd);

#endif
