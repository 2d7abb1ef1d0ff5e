// tests/support/run_program.hpp
//
// Runs the converter as a process in a directory and captures what it leaves:
// exit status (or the signal that ended it), standard output and standard
// error as bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct program_result {
  int exit_status = -1;  // -1 when a signal ended the process
  int signal = 0;
  std::string out;
  std::string err;
};

struct run_options {
  std::optional<std::string> input;  // bytes on standard input; /dev/null when absent
  bool close_stdin = false;
  bool close_stdout = false;
  bool close_stderr = false;
  std::string stdout_path;  // when set, standard output goes to this file (e.g. /dev/full)
  std::string stderr_path;
  bool unprivileged = false;  // run as uid/gid 65534 (see can_drop_privileges)
  std::vector<std::string> arguments;
};

program_result run_program(const std::string& directory, const run_options& options = {});

// The converter built with these tests.
const char* program_path();

// Whether this process can run a child as uid/gid 65534 (it must be root).
bool can_drop_privileges();

}  // namespace testing_support
