// prepare/output_directory.cpp
#include "prepare/output_directory.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/platform.hpp"
#include "runtime/run_failure.hpp"
#include "runtime/system_services.hpp"

namespace platform = runtime::platform;

namespace prepare {

namespace {

// Buffers are reserved to this size (1,048,576 bytes) and flushed when the next piece would take
// them past it.
constexpr std::size_t block_size = 1 << 20;

// Writes the whole buffer in one write_all call and clears it only once the write succeeded; on an
// empty buffer it does nothing, and on failure it throws naming the file's full target path.
void flush_block(output_file& file) {
  if (file.buffer.empty()) return;
  const std::string_view pieces[1] = {{file.buffer.data(), file.buffer.size()}};
  const platform::io_result r = platform::write_all(file.fd, pieces);
  if (r.error != 0)
    runtime::fail("cannot write " + file.target + ": " + runtime::system_reason(r.error));
  file.buffer.clear();
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A spool's name starts with temporary_prefix, so is_preparer_output_name counts spool files among
// this program's files.
std::string spool_path(const output_directory& dir, std::string_view station) {
  return outdir::join(dir.path, std::string(temporary_prefix) + std::string(station) + ".spool");
}

// A spool block: its length and checksum, then its bytes.
struct block_head {
  // The head is written as raw bytes of sizeof head, and read_spool_blocks reads it back with the
  // same layout.
  std::uint32_t length;
  std::uint32_t checksum;
};

}  // namespace

// For example "44013" gives "44013_obs.txt".
std::string observation_file_name(std::string_view station) {
  return std::string(station) + "_obs.txt";
}

bool is_observation_file_name(std::string_view name) {
  if (!ends_with(name, "_obs.txt")) return false;
  // 8 is the length of "_obs.txt": "44013_obs.txt" leaves "44013", which has five characters, all
  // digits, so it passes; a lowercase id fails.
  std::string_view id = name.substr(0, name.size() - 8);
  if (id.size() < 4 || id.size() > 7) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool is_preparer_output_name(std::string_view name) {
  return name == catalogue_name || name == qc_file_name || name == page_file_name ||
         is_observation_file_name(name) ||
         name.substr(0, temporary_prefix.size()) == temporary_prefix ||
         ends_with(name, "_NDBC.IMEDS") || ends_with(name, "_NDBC.nc") ||
         name == conversion_log_name;
}

// The steps run in order: refuse a path that exists and is not a directory, open it (which may
// finish an earlier commit), read the previous manifest's names, refuse any name this program does
// not write, then refuse an unvouched catalogue. A path that does not exist yet passes the first
// check.
void open_output_directory(output_directory& dir, const std::string& path, bool force) {
  dir.path = path;
  platform::file_facts facts = platform::facts_of_name(path);
  if (facts.ok && !facts.directory) runtime::fail("--out " + path + ": not a directory");
  bool recovered = false;
  outdir::open_directory(dir.dir, path, recovered);
  if (recovered)
    std::fprintf(stderr,
                 "quillmore-prepare: finished the commit that an interrupted run left in %s\n",
                 path.c_str());
  bool present = false;
  dir.old_names = outdir::manifest_names(dir.dir, present);
  // Another program's set (quillmore-evaluate's): this run would take its
  // files for old files of ours and remove them.
  for (const std::string& name : dir.old_names)
    if (!is_preparer_output_name(name))
      runtime::fail("--out " + path + " holds the files of another program (its " +
                    std::string(outdir::manifest_name) + " names " + name +
                    "): choose another --out directory");
  // Only a directory without a manifest is checked; facts_of_link looks at the name itself, so a
  // link named like the catalogue also counts as present.
  if (!present && !force) {
    const std::string catalogue = outdir::join(path, catalogue_name);
    platform::name_facts old;
    if (platform::facts_of_link(catalogue, old) == 0 && old.exists)
      runtime::fail(catalogue + " was not written by quillmore-prepare (" + path + " has no " +
                    std::string(outdir::manifest_name) +
                    "): choose another --out directory, or give --force to replace the catalogue");
  }
}

void begin_file(output_directory& dir, output_file& file, std::string_view name) {
  file.name = std::string(name);
  file.target = outdir::join(dir.path, name);
  file.fd = outdir::begin_file(dir.dir, name);
  file.buffer.clear();
  file.buffer.reserve(block_size);
}

// Example: with 1,000,000 bytes buffered, 100,000 more would exceed 1,048,576, so the buffer is
// flushed and the piece starts a new one. A piece of a full block or more is then written at once
// rather than kept.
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

// fd is set to -1 before finish_file, so a later drop_file on this output_file never closes the
// descriptor a second time.
void end_file(output_directory& dir, output_file& file) {
  flush_block(file);
  const int fd = file.fd;
  file.fd = -1;
  outdir::finish_file(dir.dir, file.name, fd);
}

void drop_file(output_file& file) noexcept {
  if (file.fd >= 0) platform::close_fd(file.fd);
  file.fd = -1;
}

// These are the names the directory has recorded as begun.
std::vector<std::string> target_paths(const output_directory& dir) {
  std::vector<std::string> paths;
  for (const std::string& name : dir.dir.names) paths.push_back(outdir::join(dir.path, name));
  return paths;
}

namespace {
// Old names that this run also writes are left out, since the commit replaces those files rather
// than removing them.
std::vector<std::string> old_names_not_written(const output_directory& dir) {
  std::vector<std::string> old;
  for (const std::string& name : dir.old_names)
    if (std::find(dir.dir.names.begin(), dir.dir.names.end(), name) == dir.dir.names.end())
      old.push_back(name);
  return old;
}
}  // namespace

std::vector<std::string> old_file_paths(const output_directory& dir) {
  std::vector<std::string> paths;
  for (const std::string& name : old_names_not_written(dir))
    paths.push_back(outdir::join(dir.path, name));
  return paths;
}

void commit_output(output_directory& dir) {
  // Observation files by name (stations are written on several threads, in
  // no fixed order), then the catalogue that names them, then the rest in
  // the order they were begun, the conversion's files last.
  const auto of_conversion = [](std::string_view name) {
    return ends_with(name, ".IMEDS") || ends_with(name, ".nc") || name == conversion_log_name;
  };
  std::vector<std::string> order;
  for (const std::string& name : dir.dir.names)
    if (is_observation_file_name(name)) order.push_back(name);
  std::sort(order.begin(), order.end());
  // The catalogue name is added here whether or not it appears among the begun names.
  order.emplace_back(catalogue_name);
  for (const std::string& name : dir.dir.names)
    if (!is_observation_file_name(name) && name != catalogue_name && !of_conversion(name))
      order.push_back(name);
  for (const std::string& name : dir.dir.names)
    if (of_conversion(name)) order.push_back(name);
  // The old names not written this run are handed to the commit to be removed.
  outdir::commit(dir.dir, order, old_names_not_written(dir));
}

void abandon_output(output_directory& dir, output_file* open_file) noexcept {
  if (open_file != nullptr) drop_file(*open_file);
  outdir::abandon(dir.dir);
}

// Records are cut into parts of at most 1 GiB (1u << 30), so each length fits the head's 32 bits.
// For example, 3 GiB of records becomes three blocks. The file is opened for append once per
// block. The return value counts heads and bytes together.
std::uint64_t append_spool(output_directory& dir, std::string_view station,
                           std::string_view records) {
  const std::string path = spool_path(dir, station);
  std::uint64_t written = 0;
  while (!records.empty()) {
    const std::string_view part =
        records.substr(0, std::min<std::size_t>(records.size(), 1u << 30));
    records.remove_prefix(part.size());
    const block_head head{static_cast<std::uint32_t>(part.size()), outdir::block_checksum(part)};
    int fd = -1;
    int error = platform::open_append_without_following(path, fd);
    // The first block of a spool finds no file and creates it.
    if (error == ENOENT) error = platform::create_new_file(path, fd);
    if (error != 0) runtime::fail("cannot write " + path + ": " + runtime::system_reason(error));
    const std::string_view pieces[2] = {{reinterpret_cast<const char*>(&head), sizeof head}, part};
    const platform::io_result r = platform::write_all(fd, pieces);
    // The descriptor is closed before the write's error is checked, so a failed write does not
    // leave it open.
    platform::close_fd(fd);
    if (r.error != 0)
      runtime::fail("cannot write " + path + ": " + runtime::system_reason(r.error));
    written += sizeof head + part.size();
  }
  return written;
}

void read_spool_back(output_directory& dir, std::string_view station, std::uint64_t bytes,
                     std::vector<char>& arena) {
  read_spool_blocks(dir, station, bytes, arena, [](std::vector<char>&) {});
}

// `bytes` must equal the sum that append_spool returned. Each block is appended to the end of
// `arena`, checked against its checksum, and then handed to after_each_block, which may shrink the
// arena before the next block.
void read_spool_blocks(output_directory& dir, std::string_view station, std::uint64_t bytes,
                       std::vector<char>& arena,
                       const std::function<void(std::vector<char>&)>& after_each_block) {
  const std::string path = spool_path(dir, station);
  int fd = -1;
  if (const int error = platform::open_without_following(path, fd); error != 0)
    runtime::fail("cannot read back " + path + ": " + runtime::system_reason(error));
  auto read_exactly = [&](char* into, std::size_t size) {
    while (size > 0) {
      const platform::io_result r = platform::read_some(fd, {into, size});
      if (r.error != 0) {
        platform::close_fd(fd);
        runtime::fail("cannot read back " + path + ": " + runtime::system_reason(r.error));
      }
      if (r.count == 0) {
        platform::close_fd(fd);
        runtime::fail(path + " is damaged: shorter than written");
      }
      into += r.count;
      size -= r.count;
    }
  };
  std::uint64_t left = bytes;
  while (left > 0) {
    block_head head{};
    // If fewer bytes than a head are left, the loop stops and the length check below fails,
    // because `left` is not zero.
    if (left < sizeof head) break;
    read_exactly(reinterpret_cast<char*>(&head), sizeof head);
    left -= sizeof head;
    // A head that claims more bytes than remain is refused before the arena is grown.
    if (head.length > left) {
      platform::close_fd(fd);
      runtime::fail(path + " is damaged: a block runs past the end");
    }
    const std::size_t start = arena.size();
    arena.resize(start + head.length);
    read_exactly(arena.data() + start, head.length);
    left -= head.length;
    if (outdir::block_checksum({arena.data() + start, head.length}) != head.checksum) {
      platform::close_fd(fd);
      runtime::fail(path + " is damaged: a block does not hold what was written");
    }
    after_each_block(arena);
  }
  // A one-byte read after the promised total finds any bytes written beyond it.
  char extra = 0;
  const platform::io_result tail = platform::read_some(fd, {&extra, 1});
  platform::close_fd(fd);
  if (left != 0 || tail.count != 0) runtime::fail(path + " is damaged: not the length written");
  // The spool is removed only after every block has been read and checked.
  platform::remove_file(path);
}

// This forwards to outdir's check, which throws once SIGINT or SIGTERM has arrived.
void stop_if_requested() { outdir::stop_if_requested(); }

}  // namespace prepare
