// runtime/platform.hpp
//
// The operating system, as the rest of the runtime sees it: opening, reading,
// writing, cutting and closing files, file identity and the terminal test.
// Two builds of it exist, chosen by the build: platform.cpp (POSIX, over the
// system calls of system_calls.hpp, which a test build replaces with a fake
// system) and platform_windows.cpp (Win32). Calls that fail return an error
// number in the POSIX numbering (ENOENT, EACCES, ...) on both systems, so that
// a report reads the same everywhere; none of them reports or ends the
// process. Interrupted calls are repeated; a write that the system takes only
// in part is continued with the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace runtime::platform {

// What a refusal means to the open rules. The error number is kept beside it
// for the report's description.
enum class error_kind {
  none,
  no_such_file,
  permission_denied,
  is_directory,
  read_only_file_system,
  other,
};

error_kind kind_of_error(int error);

// The description of an error number, the same text on every system ("No such
// file or directory", "No space left on device"). Never allocates.
std::string_view describe_error(int error);

struct open_result {
  int fd = -1;
  int error = 0;  // 0 on success
  error_kind kind = error_kind::none;
};

enum class open_mode { read_only, read_write_create, read_only_create, write_only_create };

// Names are taken byte for byte (UTF-8 on Windows); a name holding a NUL byte
// names no file. A directory opened for writing is refused as is_directory;
// one opened for reading is too on Windows, while POSIX opens it (facts_of_fd
// tells it).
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
// the null device, so that no file the run opens takes their place. On
// Windows all three are switched to binary mode: no byte is translated.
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
