// runtime/system_calls.hpp
//
// The POSIX calls that platform.cpp makes, and nothing else includes. In the
// program each is the system's own call, inlined, so the seam costs nothing.
// A test build defines QUILLMORE_FAKE_SYSTEM and links a fake system instead
// (tests/support/fake_system.cpp), which interrupts calls, takes part of a
// transfer or refuses at chosen calls, so that the repeats and continuations
// of platform.cpp are tested as they are built.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace runtime::platform::sys {

#if defined(QUILLMORE_FAKE_SYSTEM)

int open_path(const char* path, int flags, mode_t mode);
ssize_t read_fd(int fd, void* buffer, size_t count);
ssize_t write_vector(int fd, const struct iovec* pieces, int count);
off_t seek_fd(int fd, off_t offset, int whence);
int truncate_fd(int fd, off_t length);
int stat_path(const char* path, struct stat* st);
int stat_fd(int fd, struct stat* st);
int is_a_tty(int fd);
int close_fd(int fd);
int descriptor_flags(int fd);
int duplicate_to(int from, int to);
[[noreturn]] void exit_now(int status);

#else

inline int open_path(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }
inline ssize_t read_fd(int fd, void* buffer, size_t count) { return read(fd, buffer, count); }
inline ssize_t write_vector(int fd, const struct iovec* pieces, int count) {
  return writev(fd, pieces, count);
}
inline off_t seek_fd(int fd, off_t offset, int whence) { return lseek(fd, offset, whence); }
inline int truncate_fd(int fd, off_t length) { return ftruncate(fd, length); }
inline int stat_path(const char* path, struct stat* st) { return stat(path, st); }
inline int stat_fd(int fd, struct stat* st) { return fstat(fd, st); }
inline int is_a_tty(int fd) { return isatty(fd); }
inline int close_fd(int fd) { return close(fd); }
inline int descriptor_flags(int fd) { return fcntl(fd, F_GETFD); }
inline int duplicate_to(int from, int to) { return dup2(from, to); }
[[noreturn]] inline void exit_now(int status) { _exit(status); }

#endif

}  // namespace runtime::platform::sys
