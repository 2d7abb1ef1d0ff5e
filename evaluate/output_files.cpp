#include "evaluate/output_files.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "evaluate/settings.hpp"
#include "runtime/platform.hpp"

namespace evaluate {

namespace {
constexpr std::string_view temporary_prefix = ".quillmore-evaluate.";
}  // namespace

output_files::output_files(std::string dir) : dir_(std::move(dir)) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir_, ec)) return;
  if (std::filesystem::exists(dir_, ec))
    throw evaluation_failure{2, "--out " + dir_ + ": not a directory"};
  created_ = std::filesystem::create_directory(dir_, ec);
  if (ec)
    throw evaluation_failure{2, "--out " + dir_ + ": cannot be made: " +
                                    std::string(runtime::platform::describe_error(ec.value()))};
}

output_files::~output_files() {
  if (committed_) return;
  for (file& f : files_) {
    if (f.stream != nullptr) std::fclose(f.stream);
    std::remove(f.temporary.c_str());
  }
  if (created_) {
    std::error_code ec;
    std::filesystem::remove(dir_, ec);
  }
}

void output_files::fail(const file& f, int error) {
  throw evaluation_failure{2, f.target + ": cannot be written: " +
                                  std::string(runtime::platform::describe_error(error))};
}

std::size_t output_files::begin(std::string_view name) {
  file f;
  f.target = dir_ + "/" + std::string(name);
  f.temporary = dir_ + "/" + std::string(temporary_prefix) + std::string(name);
  errno = 0;
  f.stream = std::fopen(f.temporary.c_str(), "wb");
  if (f.stream == nullptr) fail(f, errno);
  files_.push_back(f);
  return files_.size() - 1;
}

void output_files::write(std::size_t index, std::string_view text) {
  file& f = files_[index];
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), f.stream) != text.size()) fail(f, errno);
}

void output_files::commit() {
  for (file& f : files_) {
    errno = 0;
    const int status = std::fclose(f.stream);
    f.stream = nullptr;
    if (status != 0) fail(f, errno);
  }
  for (const file& f : files_) {
    std::error_code ec;
    std::filesystem::rename(f.temporary, f.target, ec);
    if (ec) fail(f, ec.value());
  }
  committed_ = true;
}

}  // namespace evaluate
