/*
 * Gives each test a fresh directory from mkdtemp under $TMPDIR, or /tmp when that is unset or
 * empty, and removes it with all its contents on destruction. Whole-file reads and writes go
 * through write_file and read_file in binary mode, and trouble is reported as a non-fatal test
 * failure. working_directory switches the process's current directory for its lifetime.
 */
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

scratch_dir::scratch_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillmore-test-XXXXXX";
  // mkdtemp fills in the X's in place, so pattern is passed as writable data and copied into path_
  // only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a scratch directory";
  }
  path_ = pattern;
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  // A test may have made entries read-only for another user; make them removable.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void scratch_dir::write(std::string_view name, std::string_view bytes) const {
  write_file(file(name), bytes);
}

std::string scratch_dir::read(std::string_view name) const { return read_file(file(name)); }

bool scratch_dir::exists(std::string_view name) const {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling symbolic link still counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(file(name), ignored));
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

working_directory::working_directory(const std::string& path) {
  previous_ = std::filesystem::current_path().string();
  // This overload throws when the directory cannot be entered, while the destructor ignores a
  // failed restore.
  std::filesystem::current_path(path);
}

working_directory::~working_directory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace testing_support
