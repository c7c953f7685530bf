// The production definitions: each function is the system call itself.
// This file is a library of its own (kestran_msgbase_sys), so that a test
// binary whose own objects define these functions never pulls it in.
#include "msgbase/msgbase_syscalls.h"

#include <unistd.h>

int sys_open(const char* path, int flags) { return ::open(path, flags); }

int sys_close(int fd) { return ::close(fd); }

int sys_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }

int sys_lstat(const char* path, struct stat* st) { return ::lstat(path, st); }

int sys_fcntl(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }

int sys_fcntl_lock(int fd, int cmd, struct flock* fl) { return ::fcntl(fd, cmd, fl); }

ssize_t sys_pread(int fd, void* buf, std::size_t n, off_t at) { return ::pread(fd, buf, n, at); }

ssize_t sys_pwrite(int fd, const void* buf, std::size_t n, off_t at) { return ::pwrite(fd, buf, n, at); }
