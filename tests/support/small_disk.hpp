// tests/support/small_disk.hpp
//
// A small file system of its own (a tmpfs mounted on a folder), for a disk
// that fills up. Mounting needs root: mount_it says why it could not, and the
// test skips with that reason.
#pragma once

#include <string>

namespace testing_support {

class small_disk {
 public:
  explicit small_disk(std::string directory);
  ~small_disk();
  small_disk(const small_disk&) = delete;
  small_disk& operator=(const small_disk&) = delete;
  // "" once mounted with `size` (as tmpfs takes it: "64k"), else why not.
  std::string mount_it(const char* size);

 private:
  std::string directory_;
  bool mounted_ = false;
};

}  // namespace testing_support
