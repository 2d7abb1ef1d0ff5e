// tests/support/run_program.hpp
//
// Runs the converter as a process in a directory and captures what it leaves:
// exit status (or the signal that ended it), standard output and standard
// error as bytes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct program_result {
  int exit_status = -1;  // -1 when a signal ended the process
  int signal = 0;
  std::string out;
  std::string err;
  long peak_memory_kb = 0;  // the child's peak resident memory (when not on a terminal)
};

// What the child does with SIGPIPE before it starts the converter.
enum class sigpipe_action { inherited, default_action, ignored };

struct run_options {
  std::optional<std::string> input;  // bytes on standard input; /dev/null when absent
  bool close_stdin = false;
  bool close_stdout = false;
  bool close_stderr = false;
  std::string stdout_path;  // when set, standard output goes to this file (e.g. /dev/full)
  std::string stderr_path;
  bool unprivileged = false;  // run as uid/gid 65534 (see can_drop_privileges)
  std::vector<std::string> arguments;
  std::string program;  // the program to run; the converter when empty

  // Standard output is a pipe whose reading end is closed before the
  // converter starts (a reader that has gone away).
  bool stdout_pipe_without_reader = false;
  // Standard output is a terminal (a pseudo-terminal in raw mode, so that no
  // byte is translated); result.out holds what the terminal received.
  bool stdout_on_terminal = false;
  // Standard error goes where standard output goes (2>&1), after the above;
  // result.err is then empty and result.out holds both streams in order.
  bool stderr_to_stdout = false;
  sigpipe_action sigpipe = sigpipe_action::inherited;
  std::optional<unsigned> umask_value;  // the child's file mode creation mask
  // The child's limit on the size of a file it writes (RLIMIT_FSIZE), in bytes.
  std::optional<unsigned long> file_size_limit;
  // Variables set in the child's environment (the rest is inherited).
  std::vector<std::pair<std::string, std::string>> environment;
};

program_result run_program(const std::string& directory, const run_options& options = {});

// The converter built with these tests.
const char* program_path();

// Whether this process can run a child as uid/gid 65534 (it must be root).
bool can_drop_privileges();

// Whether a pseudo-terminal can be had on this system.
bool terminal_available();

}  // namespace testing_support
