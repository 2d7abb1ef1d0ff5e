// runtime/system_services.hpp
//
// What the preparer's output directory and its runs need of the operating
// system beyond reading and writing files: files created new and never through
// a symbolic link, locks, syncs, renames, a child process of the program
// itself, and the signals that stop a run. Two builds, as for platform.hpp:
// system_services.cpp (POSIX) and system_services_windows.cpp (Win32). Errors
// are POSIX error numbers on both systems, 0 for success. The converter uses
// only ignore_file_size_signal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace runtime::platform {

// A new file, opened for writing: refused (EEXIST) when the name exists in
// any form, a symbolic link or a reparse point included, so that nothing
// planted under the name is written through.
int create_new_file(std::string_view name, int& fd);

// An existing file opened for reading; a symbolic link as the last part of
// the name is refused (ELOOP), not followed.
int open_without_following(std::string_view name, int& fd);

// An existing file opened for appending, never through a symbolic link.
int open_append_without_following(std::string_view name, int& fd);

// The lock file: opened for reading and writing, made when missing, never
// through a symbolic link.
int open_lock_file(std::string_view name, int& fd);

struct name_facts {
  bool exists = false;
  bool directory = false;
  bool link = false;       // a symbolic link or reparse point, not followed
  bool read_only = false;  // Windows' read-only attribute (a rename onto it fails)
};
// The name itself, a link not followed. `exists` false with 0: no such name.
int facts_of_link(std::string_view name, name_facts& facts);

// An exclusive lock on an open file, held until the descriptor is closed or
// the process ends. Never waits: `busy` when another process holds it.
int lock_file(int fd, bool& busy);

// Contents (and size) of an open file on the disk; a directory's entries.
int sync_file(int fd);
int sync_directory(std::string_view name);
// The same for a file another process wrote, by name (never through a link).
int sync_named_file(std::string_view name);

// Replaces `to` by `from` in one step.
int rename_replacing(std::string_view from, std::string_view to);
int remove_file(std::string_view name);
int make_directory(std::string_view name);

// The running program's own executable.
int own_executable(std::string& path);

// Runs `program` with `arguments` in `directory`, with this process's standard
// streams, and waits for it. `status` is its exit status, or 128 + the signal
// that ended it. An `output_fd` of 0 or more (a file this process opened)
// takes the place of standard output in the child; the caller still owns it.
int run_child(const std::string& program, std::span<const std::string> arguments,
              const std::string& directory, int& status, int output_fd = -1);
// Sends a stop request (SIGTERM; nothing on Windows, where Ctrl-C reaches
// every process of the console) to the running child, if any.
void stop_child() noexcept;

// SIGINT, SIGTERM (and on Windows Ctrl-C, Ctrl-Break and a closed console)
// call `handler` with the status a run stopped by them ends with (130, 143),
// in a signal handler: it may only do what a signal handler may.
void on_stop_request(void (*handler)(int status));

// A write past a file-size limit is refused with EFBIG rather than ending the
// process (SIGXFSZ ignored); nothing on Windows.
void ignore_file_size_signal();

}  // namespace runtime::platform
