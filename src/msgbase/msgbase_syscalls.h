// The system calls of the message-base layer. Every open, read, write, lock,
// status query and close of an area file, Squish or JAM, goes through these
// functions and nothing in the layer calls the system directly, so that a test binary can
// link its own definitions in their place and fail any one of them. Each
// has the result and errno of the system call it names.
#ifndef KESTRAN_MSGBASE_MSGBASE_SYSCALLS_H
#define KESTRAN_MSGBASE_MSGBASE_SYSCALLS_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// open(path, flags) without a creation mode. Returns the fd, or -1.
int sys_open(const char* path, int flags);
// close(fd). Returns 0, or -1 (on Linux the fd is released either way).
int sys_close(int fd);
// fstat(fd, st). Returns 0, or -1.
int sys_fstat(int fd, struct stat* st);
// lstat(path, st). Returns 0, or -1.
int sys_lstat(const char* path, struct stat* st);
// fcntl(fd, cmd, arg) for the commands that take an int (F_GETFL, F_SETFL). Returns fcntl's result, or -1.
int sys_fcntl(int fd, int cmd, int arg);
// fcntl(fd, cmd, fl) for the record-lock commands. Returns fcntl's result, or -1.
int sys_fcntl_lock(int fd, int cmd, struct flock* fl);
// pread(fd, buf, n, at). Returns the bytes read, or -1.
ssize_t sys_pread(int fd, void* buf, std::size_t n, off_t at);
// pwrite(fd, buf, n, at). Returns the bytes written, or -1.
ssize_t sys_pwrite(int fd, const void* buf, std::size_t n, off_t at);

#endif
