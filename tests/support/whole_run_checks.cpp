/*
 * Compares what a run leaves with expectations as whole byte strings. snapshot_of walks a
 * directory recursively into a map keyed by relative path. expect_directory checks that map in two
 * passes: first for expected entries that are missing or different, then for entries nobody
 * expected. expect_bytes finds the first differing byte and prints up to 120 bytes from there on
 * each side through shown, which escapes non-printable bytes and caps the text at 400.
 */
#include "support/whole_run_checks.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_dir.hpp"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

void take_snapshot(const fs::path& root, const fs::path& dir, directory_snapshot& into) {
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(root).string();
    // symlink_status keeps links from being followed, so a link to a directory is recorded by its
    // target and is not descended into.
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      into[name] = symlink_mark(fs::read_symlink(entry.path()).string());
    } else if (fs::is_directory(status)) {
      into[name] = directory_mark;
      // Names stay relative to root, not to dir, so a nested file appears as sub/name.
      take_snapshot(root, entry.path(), into);
    } else {
      into[name] = read_file(entry.path().string());
    }
  }
}

}  // namespace

std::string symlink_mark(std::string_view target) {
  return "<symbolic link to " + std::string(target) + ">";
}

directory_snapshot snapshot_of(const std::string& directory) {
  directory_snapshot snapshot;
  take_snapshot(directory, directory, snapshot);
  return snapshot;
}

std::string shown(std::string_view bytes) {
  std::string text;
  const std::size_t limit = 400;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c >= 32 && c < 127) {
      text += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789abcdef";
      text += "\\x";
      // For example, byte 0x1b gives \x1b: 27 >> 4 is 1, and 27 & 15 is 11, which is 'b'.
      text += hex[c >> 4];
      text += hex[c & 15];
    }
  }
  if (bytes.size() > limit) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

void expect_bytes(const std::string& actual, const std::string& expected, std::string_view what) {
  if (actual == expected) return;
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  ADD_FAILURE() << what << " differs at byte " << at << " (" << actual.size() << " bytes, expected "
                << expected.size()
                << ")\n  actual from there:   " << shown(std::string_view(actual).substr(at, 120))
                << "\n  expected from there: " << shown(std::string_view(expected).substr(at, 120));
}

void expect_exit(const program_result& result, int status, std::string_view out,
                 std::string_view err) {
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, status);
  expect_bytes(result.out, std::string(out), "standard output");
  expect_bytes(result.err, std::string(err), "standard error");
}

void expect_directory(const std::string& directory, const directory_snapshot& expected) {
  const directory_snapshot actual = snapshot_of(directory);
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      ADD_FAILURE() << name << " is missing after the run";
    } else {
      expect_bytes(found->second, bytes, "content of " + name);
    }
  }
  for (const auto& [name, bytes] : actual) {
    // A directory made by the run is reported here too, even if only entries inside it were
    // expected.
    if (expected.find(name) == expected.end()) ADD_FAILURE() << "the run made " << name;
  }
}

}  // namespace testing_support
