// runtime/platform.hpp
//
// The operating system, as the rest of the runtime sees it: opening, reading,
// writing, cutting and closing files, file identity and the terminal test.
// This is the only place that includes system headers, so a test build can
// replace what it needs here. Calls that fail return the error number; none of
// them reports or ends the process. Interrupted calls are repeated; a write
// that the system takes only in part is continued with the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace runtime::platform {

struct open_result {
  int fd = -1;
  int error = 0;  // 0 on success
};

enum class open_mode { read_only, read_write_create, read_only_create, write_only_create };

// Names are taken byte for byte; a name holding a NUL byte names no file.
open_result open_file(std::string_view name, open_mode mode);

struct file_facts {
  bool ok = false;
  bool regular = false;
  bool directory = false;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
file_facts facts_of_name(std::string_view name);  // follows symbolic links
file_facts facts_of_fd(int fd);

bool is_terminal(int fd);

struct io_result {
  std::size_t count = 0;  // bytes read or written
  int error = 0;          // 0 unless the system refused
};

// One read of up to buffer.size() bytes; count 0 with no error is the end.
io_result read_some(int fd, std::span<char> buffer);

// Writes all pieces in order, as one request where the system takes it whole.
io_result write_all(int fd, std::span<const std::string_view> pieces);

// Position of the next write, and the cut of a file at a position.
int current_offset(int fd, std::uint64_t& offset);
int cut_file(int fd, std::uint64_t length);

void close_fd(int fd);

// Standard input, output or error that are closed at start-up are opened on
// /dev/null, so that no file the run opens takes their place.
void ensure_standard_streams();

// Arithmetic never traps: overflow, division by zero and invalid operations
// give their infinite or NaN results.
void mask_floating_point_exceptions();

[[noreturn]] void exit_process(int status);

#if defined(QUILLMORE_FUZZING)
// Fuzz builds only (the fuzz targets define QUILLMORE_FUZZING): exit_process
// throws this instead of ending the process, so that one process can run many
// inputs and a run that ends, normally or through a failure report, is an
// outcome the harness catches. Termination has closed every unit by then.
struct process_exit {
  int status;
};
#endif

int last_error();

}  // namespace runtime::platform
