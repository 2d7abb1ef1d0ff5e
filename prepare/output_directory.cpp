// prepare/output_directory.cpp
#include "prepare/output_directory.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "prepare/failure.hpp"

namespace fs = std::filesystem;

namespace prepare {

namespace {

constexpr std::size_t block_size = 1 << 20;

std::string join(const std::string& dir, std::string_view name) {
  return (fs::path(dir) / fs::path(std::string(name))).string();
}

void flush_block(output_file& file) {
  if (file.buffer.empty()) return;
  errno = 0;
  std::size_t written = std::fwrite(file.buffer.data(), 1, file.buffer.size(), file.stream);
  if (written != file.buffer.size())
    fail("cannot write " + file.target + ": " + system_reason(errno != 0 ? errno : EIO));
  file.buffer.clear();
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string observation_file_name(std::string_view station) {
  return std::string(station) + "_obs.txt";
}

bool is_observation_file_name(std::string_view name) {
  if (!ends_with(name, "_obs.txt")) return false;
  std::string_view id = name.substr(0, name.size() - 8);
  if (id.size() < 4 || id.size() > 7) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool is_preparer_output_name(std::string_view name) {
  return name == catalogue_name || name == qc_file_name || name == page_file_name ||
         is_observation_file_name(name) ||
         name.substr(0, temporary_prefix.size()) == temporary_prefix ||
         ends_with(name, "_NDBC.IMEDS");
}

std::string spool_path(const output_directory& dir, std::string_view station) {
  return join(dir.path, std::string(temporary_prefix) + std::string(station) + ".spool");
}

std::string qc_part_path(const output_directory& dir, std::string_view station) {
  return join(dir.path, std::string(temporary_prefix) + std::string(station) + ".qc");
}

void open_output_directory(output_directory& dir, const std::string& path) {
  dir.path = path;
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) fail("--out " + path + ": not a directory");
    return;
  }
  if (!fs::create_directory(path, ec) || ec)
    fail("cannot create the output directory " + path + ": " +
         (ec ? system_reason(ec) : std::string("it could not be made")));
  dir.created = true;
}

void remove_stale_temporaries(const output_directory& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir.path, ec), end;
  if (ec) fail("cannot list the output directory " + dir.path + ": " + system_reason(ec));
  std::vector<fs::path> stale;
  for (; it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.compare(0, temporary_prefix.size(), temporary_prefix) == 0)
      stale.push_back(it->path());
  }
  if (ec) fail("cannot list the output directory " + dir.path + ": " + system_reason(ec));
  for (const fs::path& p : stale) fs::remove(p, ec);
}

void begin_file(output_directory& dir, output_file& file, std::string_view name) {
  file.target = join(dir.path, name);
  file.temporary = join(dir.path, std::string(temporary_prefix) + std::string(name) + ".tmp");
  errno = 0;
  file.stream = std::fopen(file.temporary.c_str(), "wb");
  if (file.stream == nullptr)
    fail("cannot write in the output directory " + dir.path + ": " +
         system_reason(errno != 0 ? errno : EIO));
  std::setvbuf(file.stream, nullptr, _IONBF, 0);
  file.buffer.clear();
  file.buffer.reserve(block_size);
}

void write_bytes(output_file& file, std::string_view bytes) {
  if (file.buffer.size() + bytes.size() > block_size) {
    flush_block(file);
    if (bytes.size() >= block_size) {
      file.buffer.assign(bytes.begin(), bytes.end());
      flush_block(file);
      return;
    }
  }
  file.buffer.insert(file.buffer.end(), bytes.begin(), bytes.end());
}

void end_file(output_directory& dir, output_file& file) {
  flush_block(file);
  std::FILE* stream = file.stream;
  file.stream = nullptr;
  errno = 0;
  if (std::fclose(stream) != 0)
    fail("cannot write " + file.target + ": " + system_reason(errno != 0 ? errno : EIO));
  dir.temporaries.push_back(file.temporary);
  dir.targets.push_back(file.target);
}

void commit_output(output_directory& dir) {
  // The catalogue goes last: until it is renamed, the directory's catalogue is
  // the old one, and the old observation files it names are still there.
  std::vector<std::size_t> order(dir.temporaries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_partition(order.begin(), order.end(), [&](std::size_t i) {
    return fs::path(dir.targets[i]).filename().string() != catalogue_name;
  });
  for (std::size_t i : order) {
    std::error_code ec;
    fs::rename(dir.temporaries[i], dir.targets[i], ec);
    if (ec)
      fail("cannot rename " + dir.temporaries[i] + " to " + dir.targets[i] + ": " +
           system_reason(ec));
    dir.temporaries[i].clear();
  }
  dir.temporaries.clear();
}

std::vector<std::string> stale_observation_files(const output_directory& dir,
                                                 const std::vector<std::string>& stations) {
  std::error_code ec;
  std::vector<std::string> old;
  for (fs::directory_iterator it(dir.path, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!is_observation_file_name(name)) continue;
    std::string id = name.substr(0, name.size() - 8);
    if (!std::binary_search(stations.begin(), stations.end(), id))
      old.push_back(it->path().string());
  }
  return old;
}

void abandon_output(output_directory& dir, output_file* open_file) noexcept {
  std::error_code ec;
  if (open_file != nullptr && open_file->stream != nullptr) {
    std::fclose(open_file->stream);
    open_file->stream = nullptr;
    fs::remove(open_file->temporary, ec);
  }
  for (const std::string& t : dir.temporaries)
    if (!t.empty()) fs::remove(t, ec);
  dir.temporaries.clear();
  if (dir.path.empty()) return;
  // Spool files, and anything else under the temporary prefix this run made.
  std::vector<fs::path> ours;
  for (fs::directory_iterator it(dir.path, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.compare(0, temporary_prefix.size(), temporary_prefix) == 0) ours.push_back(it->path());
  }
  for (const fs::path& p : ours) fs::remove(p, ec);
  if (dir.created) fs::remove(dir.path, ec);  // only if empty
}

}  // namespace prepare
