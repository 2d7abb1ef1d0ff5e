/*
 * Writes the evaluation's output files into one directory as a set that is committed together. The
 * constructor refuses a name that is not a directory, opens the directory (finishing a commit an
 * interrupted run left), and reads the previous manifest, refusing names it does not write. begin
 * opens a staging file, write buffers text in 1 MiB blocks, and commit flushes and finishes each
 * file, then commits the set and removes old names not written again. Without a commit, the
 * destructor closes open descriptors and abandons the directory.
 */
#include "evaluate/output_files.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "evaluate/settings.hpp"
#include "runtime/platform.hpp"

namespace platform = runtime::platform;

namespace evaluate {

namespace {

// 2^20 = 1,048,576 bytes per buffer.
constexpr std::size_t block_size = std::size_t{1} << 20;

constexpr std::array<std::string_view, 5> evaluation_file_names = {
    "stats.csv", "peaks.csv", "pairs-audit.csv", "pairs.csv", "report.html"};

// Runs `step`, turning outdir's failure into the evaluation's.
template <typename Step>
auto guarded(Step step) {
  try {
    return step();
  } catch (const runtime::run_failure& f) {
    // The failure's status and message are kept unchanged.
    throw evaluation_failure{f.status, f.message};
  }
}

}  // namespace

bool is_evaluation_file_name(std::string_view name) {
  return std::find(evaluation_file_names.begin(), evaluation_file_names.end(), name) !=
         evaluation_file_names.end();
}

output_files::output_files(std::string dir) : path_(std::move(dir)) {
  const platform::file_facts facts = platform::facts_of_name(path_);
  // Only a name that exists and is not a directory is refused here; the other cases are left to
  // open_directory.
  if (facts.ok && !facts.directory)
    throw evaluation_failure{2, "--out " + path_ + ": not a directory"};
  try {
    bool recovered = false;
    guarded([&] { outdir::open_directory(dir_, path_, recovered); });
    if (recovered)
      std::fprintf(stderr,
                   "quillmore-evaluate: finished the commit that an interrupted run left in %s\n",
                   path_.c_str());
    bool present = false;
    old_names_ = guarded([&] { return outdir::manifest_names(dir_, present); });
    for (const std::string& name : old_names_)
      if (!is_evaluation_file_name(name))
        throw evaluation_failure{2, "--out " + path_ + " holds the files of another program (its " +
                                        std::string(outdir::manifest_name) + " names " + name +
                                        "): choose another directory"};
  } catch (...) {
    outdir::abandon(dir_);  // no destructor runs for a constructor that throws
    throw;
  }
}

output_files::~output_files() {
  // After a successful commit there is nothing left to undo.
  if (dir_.committed) return;
  for (file& f : files_)
    if (f.fd >= 0) platform::close_fd(f.fd);
  outdir::abandon(dir_);
}

std::size_t output_files::begin(std::string_view name) {
  file f;
  f.name = std::string(name);
  f.fd = guarded([&] { return outdir::begin_file(dir_, name); });
  f.buffer.reserve(block_size);
  files_.push_back(std::move(f));
  return files_.size() - 1;
}

void output_files::flush(file& f) {
  if (f.buffer.empty()) return;
  const std::string_view pieces[1] = {{f.buffer.data(), f.buffer.size()}};
  const platform::io_result r = platform::write_all(f.fd, pieces);
  if (r.error != 0)
    throw evaluation_failure{2, "cannot write " + outdir::join(path_, f.name) + ": " +
                                    std::string(platform::describe_error(r.error))};
  f.buffer.clear();
}

void output_files::write(std::size_t index, std::string_view text) {
  file& f = files_[index];
  // With 1,000,000 bytes buffered, a 100,000-byte text overflows the block, so the buffer is
  // flushed first and the text is then buffered. Text of a block or more is written directly after
  // the flush, which keeps the bytes in order.
  if (f.buffer.size() + text.size() > block_size) {
    flush(f);
    if (text.size() >= block_size) {
      const std::string_view pieces[1] = {text};
      const platform::io_result r = platform::write_all(f.fd, pieces);
      if (r.error != 0)
        throw evaluation_failure{2, "cannot write " + outdir::join(path_, f.name) + ": " +
                                        std::string(platform::describe_error(r.error))};
      return;
    }
  }
  f.buffer.insert(f.buffer.end(), text.begin(), text.end());
}

std::vector<std::string> output_files::commit() {
  std::vector<std::string> order;
  for (file& f : files_) {
    flush(f);
    const int fd = f.fd;
    // The descriptor is cleared before finish_file, so the destructor does not close it again if a
    // later step throws.
    f.fd = -1;
    guarded([&] { outdir::finish_file(dir_, f.name, fd); });
    order.push_back(f.name);
  }
  std::vector<std::string> removals;
  // Old files not written this time are removed: a previous set with pairs.csv, followed by a run
  // without it, removes pairs.csv.
  for (const std::string& name : old_names_)
    if (std::find(order.begin(), order.end(), name) == order.end()) removals.push_back(name);
  guarded([&] { outdir::commit(dir_, order, removals); });
  // These are the names outdir::commit recorded as removed.
  return dir_.removed;
}

}  // namespace evaluate
