// tests/support/scratch_dir.hpp
//
// A fresh directory per test, with helpers to write and read whole files as
// bytes. The directory is removed when the object goes out of scope.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;  // whole file; fails the test when missing
  bool exists(std::string_view name) const;

 private:
  std::string path_;
};

// Whole-file helpers for any path.
void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);

// Runs the rest of the process inside a directory (for in-process tests of
// code that opens files by relative name). Restores the old one on scope exit.
class working_directory {
 public:
  explicit working_directory(const std::string& path);
  ~working_directory();
  working_directory(const working_directory&) = delete;
  working_directory& operator=(const working_directory&) = delete;

 private:
  std::string previous_;
};

}  // namespace testing_support
