// tests/support/fake_system.hpp
//
// A fake system under the runtime's POSIX platform layer, for tests built
// with QUILLMORE_FAKE_SYSTEM (runtime/system_calls.hpp). Files live in memory,
// keyed by name; descriptors 0, 1 and 2 are standard input, output and error,
// which are pipes. Each kind of call can be made to fail the way a real
// system does: interrupted before it does anything (EINTR), taking only part
// of a transfer, or refused with an error number. The process exit throws
// `exited`, so a test runs a whole run, normal or failed, and looks at what
// it left.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace fake_system {

struct file {
  std::string bytes;
  bool directory = false;
  bool read_only = false;            // opens that ask to write are refused (EACCES)
  bool unreadable = false;           // opens that ask to read are refused (EACCES)
  bool on_read_only_system = false;  // opens that ask to write are refused (EROFS)
};

// How one kind of call behaves. Calls of each kind are counted from 1. The
// standard streams are named "stdin", "stdout" and "stderr" here.
struct behaviour {
  std::string target;       // only calls on this file count and fail (empty: every call)
  int interrupt_every = 0;  // n >= 2: calls 1, n + 1, 2n + 1, ... are interrupted
  std::size_t at_most = 0;  // a read or write takes at most this many bytes (0: no limit)
  int refuse_at = 0;        // this call, and every later one, is refused ...
  int refuse_error = 0;     // ... with this error number
};

struct system_state {
  std::map<std::string, file> files;
  std::string standard_input;
  std::string standard_output;
  std::string standard_error;
  behaviour opens, reads, writes, truncations;
  // A write that would make a file or stream larger than this is refused
  // (ENOSPC), as on a full disk: a run that writes the same bytes again and
  // again ends.
  std::size_t file_capacity = std::size_t{1} << 22;
  int calls_interrupted = 0;  // so a test can tell that its faults were met
};

// Empties the file system and the streams and clears every behaviour.
system_state& reset();
system_state& state();

struct exited {
  int status;
};

// Runs `run` until the process ends and returns its exit status. `run` must
// end the process (normal termination or a failure report).
int run_process(const std::function<void()>& run);

}  // namespace fake_system
