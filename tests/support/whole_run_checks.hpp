// tests/support/whole_run_checks.hpp
//
// Checks of what a whole run leaves, each comparing whole things: the exit
// status, standard output and standard error byte for byte, and every entry of
// the run's directory afterwards. A mismatch is reported at its first
// differing byte, with the bytes from there shown escaped, so that a failure
// on a file of a megabyte stays readable.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "support/run_program.hpp"

namespace testing_support {

// Every entry of a directory by its name relative to the directory: a regular
// file by its bytes, a directory by directory_mark (its own entries are listed
// too), a symbolic link by symlink_mark of its target.
using directory_snapshot = std::map<std::string, std::string>;

inline const std::string directory_mark = "<directory>";
std::string symlink_mark(std::string_view target);

directory_snapshot snapshot_of(const std::string& directory);

// Bytes as a failure message shows them: printable ones as they are, others
// escaped, and long runs shortened.
std::string shown(std::string_view bytes);

// Expects equal bytes; otherwise reports where they first differ.
void expect_bytes(const std::string& actual, const std::string& expected, std::string_view what);

// Expects the process to have exited (not been killed) with the status, and
// its standard output and standard error to be exactly these bytes.
void expect_exit(const program_result& result, int status, std::string_view out,
                 std::string_view err);

// Expects the directory to hold exactly these entries, with these contents.
void expect_directory(const std::string& directory, const directory_snapshot& expected);

}  // namespace testing_support
