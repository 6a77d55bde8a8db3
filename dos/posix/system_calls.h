// Every system call of the POSIX text-file host, through one table, so that
// a test can make any of them fail (or stop the process there) by putting
// its own function in the entry. Each entry behaves as the call of its name;
// `write` is pwrite and `read` pread, retried when a signal interrupts them;
// `lock` is fcntl with a struct flock (the open file's own lock);
// `openDirect` is open that refuses (ELOOP) a path with a symbolic link in
// it, as openat2 with RESOLVE_NO_SYMLINKS (ENOSYS where there is none).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>

namespace progonka {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openDirect)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* status);
  int (*stat)(const char* path, struct stat* status);
  int (*lstat)(const char* path, struct stat* status);
  int (*fcntl)(int fd, int command, int argument);
  int (*lock)(int fd, int command, struct flock* lock);
  ssize_t (*readlink)(const char* path, char* out, std::size_t size);
  int (*unlink)(const char* path);
  int (*linkat)(int fromDirectory, const char* from, int toDirectory, const char* to, int flags);
  ssize_t (*read)(int fd, void* bytes, std::size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* bytes, std::size_t count, off_t offset);
  int (*fallocate)(int fd, int mode, off_t offset, off_t length);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*fstatvfs)(int fd, struct statvfs* status);
  int (*getrlimit)(int resource, struct rlimit* limit);
};

// The table the host calls through; the system's own calls unless a test
// has put others in.
extern SystemCalls systemCalls;

// The system's own calls, to put back.
extern const SystemCalls kSystemCalls;

}  // namespace progonka
