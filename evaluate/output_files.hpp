// evaluate/output_files.hpp
//
// The output directory: every file is written under a temporary name in it
// and renamed into place only when all of them are complete, so that a run
// that fails leaves the directory as it was (and removes it if it made it).
// Small on purpose: the shared output-directory library takes its place.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace evaluate {

class output_files {
 public:
  // Makes the directory when it is missing; throws evaluation_failure.
  explicit output_files(std::string dir);
  ~output_files();  // removes what was not committed
  output_files(const output_files&) = delete;
  output_files& operator=(const output_files&) = delete;

  // A new file, written through write(file, ...); returns its number.
  std::size_t begin(std::string_view name);
  void write(std::size_t file, std::string_view text);
  // Closes every file and renames all of them into place.
  void commit();

 private:
  struct file {
    std::string target, temporary;
    std::FILE* stream = nullptr;
  };
  [[noreturn]] void fail(const file& f, int error);
  std::string dir_;
  bool created_ = false;
  bool committed_ = false;
  std::vector<file> files_;
};

}  // namespace evaluate
