// outdir/output_directory.cpp
#include "outdir/output_directory.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "runtime/platform.hpp"
#include "runtime/stop_requests.hpp"
#include "runtime/system_services.hpp"

namespace fs = std::filesystem;
namespace platform = runtime::platform;

namespace outdir {

namespace {

using runtime::fail;
using runtime::system_reason;

// substr clamps to the text's length, so a text shorter than head compares unequal instead of
// reading past its end.
bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// A name of the directory itself: no folder, nothing hidden by us, no line break.
bool plain_name(std::string_view name) {
  // Journal and manifest are read line by line, so a name holding a line break, a path separator
  // or a colon could not be written or read back as a single plain name.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\\n\r:") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// present tells an absent file (empty text, present false) from an empty one; any other open error
// ends the run.
std::string read_small_file(const std::string& path, bool& present) {
  present = false;
  int fd = -1;
  const int error = platform::open_without_following(path, fd);
  if (error == ENOENT) return {};
  if (error != 0) fail("cannot read " + path + ": " + system_reason(error));
  present = true;
  std::string text;
  char buffer[65536];
  for (;;) {
    const platform::io_result r = platform::read_some(fd, buffer);
    // The descriptor is closed before each fail because fail leaves this function and nothing else
    // would close it.
    if (r.error != 0) {
      platform::close_fd(fd);
      fail("cannot read " + path + ": " + system_reason(r.error));
    }
    if (r.count == 0) break;
    text.append(buffer, r.count);
    if (text.size() > (std::size_t{64} << 20)) {
      platform::close_fd(fd);
      fail(path + " is damaged: larger than any this program writes");
    }
  }
  platform::close_fd(fd);
  return text;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // A last piece without a line feed is still returned, so parse_journal can see from
    // text.back() that the file was cut.
    if (end == std::string_view::npos) {
      lines.push_back(text);  // no line feed: marks the text as cut
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

void write_whole(int fd, const std::string& path, std::string_view bytes) {
  const std::string_view pieces[1] = {bytes};
  const platform::io_result r = platform::write_all(fd, pieces);
  if (r.error != 0) {
    platform::close_fd(fd);
    fail("cannot write " + path + ": " + system_reason(r.error));
  }
}

void sync_folder(const std::string& path) {
  if (const int error = platform::sync_directory(path); error != 0)
    fail("cannot sync " + path + ": " + system_reason(error));
}

// Written in full and synced under a temporary name, then renamed into place.
void write_file_atomically(const directory& dir, std::string_view name, std::string_view bytes) {
  // The temporary carries temporary_prefix, so a copy left by a crash is removed by
  // remove_stale_temporaries at the next open.
  const std::string temporary = join(dir.path, std::string(temporary_prefix) + std::string(name));
  const std::string target = join(dir.path, name);
  int fd = -1;
  if (const int error = platform::create_new_file(temporary, fd); error != 0)
    fail("cannot write " + temporary + ": " + system_reason(error));
  write_whole(fd, temporary, bytes);
  // The file is synced before the rename and the folder after it, so the name never points at
  // unwritten bytes and the rename itself is kept.
  if (const int error = platform::sync_file(fd); error != 0) {
    platform::close_fd(fd);
    fail("cannot write " + temporary + ": " + system_reason(error));
  }
  platform::close_fd(fd);
  if (const int error = platform::rename_replacing(temporary, target); error != 0)
    fail("cannot rename " + temporary + " to " + target + ": " + system_reason(error));
  sync_folder(dir.path);
}

struct journal_step {
  bool rename = true;  // else a removal
  std::string name;
};

std::string journal_text(const std::vector<journal_step>& steps) {
  std::string text = "quillmore journal\n";
  for (const journal_step& s : steps) text += (s.rename ? "rename " : "remove ") + s.name + "\n";
  text += "end " + std::to_string(steps.size()) + "\n";
  return text;
}

std::vector<journal_step> parse_journal(const std::string& path, std::string_view text) {
  std::vector<std::string_view> lines = lines_of(text);
  auto damaged = [&](const std::string& why) -> std::vector<journal_step> {
    fail(path + " is damaged (" + why + "); it was not written by this program");
  };
  // The journal is the header, one step per line and "end N"; for "quillmore journal\nrename
  // a\nend 1\n" the loop sees only "rename a".
  if (lines.empty() || lines.front() != "quillmore journal") return damaged("no header");
  if (text.back() != '\n' || lines.size() < 2) return damaged("cut short");
  std::vector<journal_step> steps;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    journal_step step;
    if (starts_with(line, "rename ")) {
      step.rename = true;
    } else if (starts_with(line, "remove ")) {
      step.rename = false;
    } else {
      return damaged("line " + std::to_string(i + 1));
    }
    // "rename " and "remove " are both seven characters, so the name starts at the same offset for
    // either step.
    step.name = std::string(line.substr(7));
    if (!plain_name(step.name)) return damaged("line " + std::to_string(i + 1));
    steps.push_back(std::move(step));
  }
  // The count in the last line must match the steps read; a journal cut between two steps fails
  // here instead of running half its steps.
  if (lines.back() != "end " + std::to_string(steps.size())) return damaged("cut short");
  return steps;
}

// Performs the steps of a journal; steps already done are passed over, so a
// journal can be finished any number of times.
void roll_forward(directory& dir, const std::vector<journal_step>& steps, int fail_at,
                  int stop_at) {
  const std::string staging = join(dir.path, staging_name);
  // Rename steps are counted from 1, counting skipped ones too, so fail_at or stop_at of 0 never
  // matches; with fail:2 the second rename fails before it is tried.
  int renames = 0;
  for (const journal_step& step : steps) {
    const std::string target = join(dir.path, step.name);
    if (!step.rename) {
      const int error = platform::remove_file(target);
      if (error != 0 && error != ENOENT)
        fail("cannot remove " + target + ": " + system_reason(error));
      if (error == 0) dir.removed.push_back(step.name);
      continue;
    }
    ++renames;
    const std::string source = join(staging, step.name);
    platform::name_facts facts;
    // A staged source that no longer exists was renamed by an earlier, interrupted pass; if the
    // check itself errors, the rename below is tried and reports the reason.
    if (platform::facts_of_link(source, facts) == 0 && !facts.exists) continue;  // done before
    if (renames == fail_at)
      fail("cannot rename " + source + " to " + target + ": " + system_reason(EIO) + " (" +
           commit_fault_variable + ")");
    if (const int error = platform::rename_replacing(source, target); error != 0)
      fail("cannot rename " + source + " to " + target + ": " + system_reason(error));
    if (renames == stop_at) platform::exit_process(137);
  }
  // The journal is removed only after the folder is synced, so the renames are durable before the
  // record that would redo them disappears.
  sync_folder(dir.path);
  const std::string journal = join(dir.path, journal_name);
  if (const int error = platform::remove_file(journal); error != 0 && error != ENOENT)
    fail("cannot remove " + journal + ": " + system_reason(error));
  std::error_code ec;
  fs::remove_all(staging, ec);
  sync_folder(dir.path);
}

bool finish_journal(directory& dir) {
  const std::string journal = join(dir.path, journal_name);
  bool present = false;
  const std::string text = read_small_file(journal, present);
  if (!present) return false;
  roll_forward(dir, parse_journal(journal, text), 0, 0);
  return true;
}

// The lock descriptor stays open in dir.lock_fd until release; busy tells another holder of the
// lock from a failure to lock.
void take_lock(directory& dir) {
  const std::string lock = join(dir.path, lock_name);
  int fd = -1;
  if (const int error = platform::open_lock_file(lock, fd); error != 0)
    fail("cannot open " + lock + ": " + system_reason(error));
  bool busy = false;
  if (const int error = platform::lock_file(fd, busy); error != 0) {
    platform::close_fd(fd);
    if (busy) fail("another run is writing to " + dir.path);
    fail("cannot lock " + lock + ": " + system_reason(error));
  }
  dir.lock_fd = fd;
}

void remove_stale_temporaries(const directory& dir) {
  std::error_code ec;
  std::vector<fs::path> stale;
  fs::directory_iterator it(dir.path, ec), end;
  // Names are collected first and removed afterwards, so the directory does not change under the
  // iterator.
  for (; !ec && it != end; it.increment(ec))
    if (starts_with(it->path().filename().string(), temporary_prefix)) stale.push_back(it->path());
  if (ec) fail("cannot list the output directory " + dir.path + ": " + system_reason(ec));
  for (const fs::path& p : stale) {
    fs::remove_all(p, ec);  // a link is removed, never followed
    if (ec) fail("cannot remove " + p.string() + ": " + system_reason(ec));
  }
}

void parse_fault(int& fail_at, int& stop_at) {
  fail_at = stop_at = 0;
  const char* text = std::getenv(commit_fault_variable);
  if (text == nullptr) return;
  std::string_view fault(text);
  int* which = starts_with(fault, "fail:")   ? &fail_at
               : starts_with(fault, "stop:") ? &stop_at
                                             : nullptr;
  // Both prefixes are five characters long; a number atoi cannot read gives 0, which turns the
  // fault off.
  if (which != nullptr) *which = std::atoi(text + 5);
}

}  // namespace

std::string join(std::string_view dir, std::string_view name) {
  return (fs::path(std::string(dir)) / fs::path(std::string(name))).string();
}

void open_directory(directory& dir, const std::string& path, bool& recovered) {
  dir.path = path;
  recovered = false;
  platform::name_facts facts;
  if (const int error = platform::facts_of_link(path, facts); error != 0)
    fail("cannot use the output directory " + path + ": " + system_reason(error));
  if (!facts.exists) {
    if (const int error = platform::make_directory(path); error != 0)
      fail("cannot create the output directory " + path + ": " + system_reason(error));
    dir.created = true;
  }
  // The lock comes before the journal so that two runs never finish one commit together; the
  // journal is finished before temporaries are removed, because the staging folder, which starts
  // with temporary_prefix, holds the files that journal still has to rename.
  take_lock(dir);
  recovered = finish_journal(dir);
  remove_stale_temporaries(dir);
  staging_folder(dir);  // made now, before threads may begin files
}

bool recover_directory(const std::string& path) {
  directory dir;
  dir.path = path;
  platform::name_facts facts;
  platform::facts_of_link(path, facts);
  if (!facts.exists) fail("cannot use the output directory " + path + ": " + system_reason(ENOENT));
  take_lock(dir);
  const bool recovered = finish_journal(dir);
  remove_stale_temporaries(dir);
  // Recovery only finishes a pending commit: the lock is given up at once and no staging folder is
  // made.
  release(dir);
  return recovered;
}

std::vector<std::string> manifest_names(const directory& dir, bool& present) {
  const std::string path = join(dir.path, manifest_name);
  const std::string text = read_small_file(path, present);
  std::vector<std::string> names;
  // Lock, journal, manifest and temporary names are left out, so the list holds only committed
  // output files, sorted and without repeats.
  for (std::string_view line : lines_of(text))
    if (plain_name(line) && line != lock_name && line != journal_name && line != manifest_name &&
        !starts_with(line, temporary_prefix))
      names.emplace_back(line);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

const std::string& staging_folder(directory& dir) {
  // Made once per directory and kept in dir.staging; commit clears it after success, so a later
  // call makes the folder anew.
  if (dir.staging.empty()) {
    const std::string staging = join(dir.path, staging_name);
    if (const int error = platform::make_directory(staging); error != 0)
      fail("cannot write in the output directory " + dir.path + ": " + system_reason(error));
    dir.staging = staging;
  }
  return dir.staging;
}

// The caller writes to the returned descriptor and then hands it to finish_file, which syncs,
// closes and records the name.
int begin_file(directory& dir, std::string_view name) {
  const std::string path = join(staging_folder(dir), name);
  int fd = -1;
  if (const int error = platform::create_new_file(path, fd); error != 0)
    fail("cannot write in the output directory " + dir.path + ": " + system_reason(error));
  return fd;
}

void finish_file(directory& dir, std::string_view name, int fd) {
  const int error = platform::sync_file(fd);
  platform::close_fd(fd);
  // The descriptor is closed whether or not the sync worked; only a synced file is added to
  // dir.names and so to the commit.
  if (error != 0) fail("cannot write " + join(dir.path, name) + ": " + system_reason(error));
  dir.names.emplace_back(name);
}

std::vector<std::string> add_staged_files(directory& dir) {
  std::vector<std::string> added;
  std::error_code ec;
  for (fs::directory_iterator it(staging_folder(dir), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code ec2;
    std::string name = it->path().filename().string();
    // is_regular_file follows links, so links are checked apart; a link, a folder or a name that
    // plain_name refuses is skipped.
    if (!it->is_regular_file(ec2) || it->is_symlink(ec2) || !plain_name(name)) continue;
    if (std::find(dir.names.begin(), dir.names.end(), name) == dir.names.end())
      added.push_back(name);
  }
  if (ec) fail("cannot list " + dir.staging + ": " + system_reason(ec));
  std::sort(added.begin(), added.end());
  for (const std::string& name : added) {
    // Written by another process: synced here before they join the commit.
    const std::string path = join(dir.staging, name);
    if (const int error = platform::sync_named_file(path); error != 0)
      fail("cannot sync " + path + ": " + system_reason(error));
    dir.names.push_back(name);
  }
  return added;
}

void commit(directory& dir, const std::vector<std::string>& order,
            const std::vector<std::string>& removals) {
  std::vector<std::string> renames;
  // Names finished and listed in order are renamed first, in that order, then the rest in the
  // order they were finished: order {b, a} with names {a, c, b} gives b, a, c.
  for (const std::string& name : order)
    if (std::find(dir.names.begin(), dir.names.end(), name) != dir.names.end())
      renames.push_back(name);
  for (const std::string& name : dir.names)
    if (std::find(renames.begin(), renames.end(), name) == renames.end()) renames.push_back(name);

  // Every target must be replaceable before the first one is.
  for (const std::string& name : renames) {
    const std::string target = join(dir.path, name);
    platform::name_facts facts;
    if (const int error = platform::facts_of_link(target, facts); error != 0)
      fail("cannot replace " + target + ": " + system_reason(error));
    if (facts.directory) fail("cannot replace " + target + ": it is a directory");
    if (facts.read_only) fail("cannot replace " + target + ": it is read-only");
  }

  // The manifest is built before it is added to renames, so it lists every committed file but not
  // itself.
  std::vector<std::string> committed = renames;
  std::sort(committed.begin(), committed.end());
  std::string manifest;
  for (const std::string& name : committed) manifest += name + "\n";
  {
    const int fd = begin_file(dir, manifest_name);
    write_whole(fd, join(dir.staging, manifest_name), manifest);
    finish_file(dir, manifest_name, fd);
  }
  renames.emplace_back(manifest_name);  // last: it names the set now in place

  std::vector<journal_step> steps;
  for (const std::string& name : renames) steps.push_back({true, name});
  // Only files are removed: a directory of that name is the user's.
  for (const std::string& name : removals) {
    platform::name_facts facts;
    // A removal is journalled only if the name is plain and names an existing non-directory now; a
    // name already gone adds no step.
    if (plain_name(name) && platform::facts_of_link(join(dir.path, name), facts) == 0 &&
        facts.exists && !facts.directory)
      steps.push_back({false, name});
  }
  // Both folders are synced before the journal is written, so every staged file the journal names
  // is already durable.
  sync_folder(dir.staging);
  sync_folder(dir.path);
  write_file_atomically(dir, journal_name, journal_text(steps));
  // From here on, abandon keeps the staging folder, because the journal's renames still need its
  // files.
  dir.journal_written = true;
  int fail_at = 0, stop_at = 0;
  parse_fault(fail_at, stop_at);
  try {
    roll_forward(dir, steps, fail_at, stop_at);
  } catch (runtime::run_failure& f) {
    // The message gains a note and the same failure is rethrown; the journal stays, so the next
    // open_directory rolls it forward.
    f.message += "\n  the next run that writes to " + dir.path + " finishes this commit";
    throw;
  }
  dir.staging.clear();
  dir.committed = true;
}

void abandon(directory& dir) noexcept {
  // Nothing is touched unless this run holds the lock; after release sets lock_fd to -1, this
  // returns at once.
  if (dir.path.empty() || dir.lock_fd < 0) return;
  std::error_code ec;
  if (!dir.journal_written) {
    std::vector<fs::path> ours;
    for (fs::directory_iterator it(dir.path, ec), end; !ec && it != end; it.increment(ec))
      if (starts_with(it->path().filename().string(), temporary_prefix)) ours.push_back(it->path());
    for (const fs::path& p : ours) fs::remove_all(p, ec);
  } else {
    // The commit has begun: it is finished by the next run, which needs the
    // staging folder. Only spool files and the like go.
    std::vector<fs::path> ours;
    for (fs::directory_iterator it(dir.path, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (starts_with(name, temporary_prefix) && name != staging_name) ours.push_back(it->path());
    }
    for (const fs::path& p : ours) fs::remove_all(p, ec);
  }
  // A directory this run created is taken away only before a journal exists: the lock is released
  // before its file is removed.
  if (dir.created && !dir.journal_written) {
    release(dir);
    fs::remove(join(dir.path, lock_name), ec);
    fs::remove(dir.path, ec);  // only if empty
  }
}

void release(directory& dir) noexcept {
  // Setting -1 makes a second call, and any later abandon, do nothing.
  if (dir.lock_fd >= 0) platform::close_fd(dir.lock_fd);
  dir.lock_fd = -1;
}

void stop_if_requested() {
  if (const int status = runtime::stop_requested(); status != 0)
    fail("interrupted; the output directory is left as it was", status);
}

std::uint32_t block_checksum(std::string_view bytes) noexcept {
  // FNV-1a, 32 bits: enough to tell a block that changed.
  std::uint32_t hash = 2166136261u;
  for (char c : bytes) {
    // Each byte is widened through unsigned char, so bytes above 0x7F hash alike whether char is
    // signed or not; empty input gives the starting value.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace outdir
