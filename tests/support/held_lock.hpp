// tests/support/held_lock.hpp
//
// A lock on DIR/.quillmore.lock held by the test's own process, as a run of
// quillmore-prepare or quillmore-evaluate holds it (POSIX only).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace testing_support {

class held_lock {
 public:
  explicit held_lock(const std::string& dir) {
    fd_ = open((dir + "/.quillmore.lock").c_str(), O_RDWR | O_CREAT, 0644);
    locked_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~held_lock() {
    if (fd_ >= 0) close(fd_);
  }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

}  // namespace testing_support
