// fuzz/harness.hpp
//
// What the fuzz targets share. In a fuzz build (QUILLMORE_FUZZING) ending the
// process throws runtime::platform::process_exit, so one libFuzzer process
// can run many inputs: run_captured runs a piece of the program with its
// standard streams pointed at in-memory files, catches that exit and hands
// back the status and whatever reached standard output and standard error.
//
// A broken property is reported by fuzz_fail, which writes its message to the
// real standard error and aborts, so that libFuzzer saves the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace fuzz {

// Status of a run that returned without ending the process.
constexpr int returned = -1;

struct captured_run {
  int status = returned;  // the exit status, or `returned`
  std::string out;        // what reached standard output (fd 1)
  std::string err;        // what reached standard error (fd 2)
};

// Runs `body` with standard error on a capture file and, unless
// `error_only`, standard input on an empty file and standard output on a
// capture file too (a body that never touches units 5 and 6 saves the
// system calls). The body must start with runtime::init_units(), which
// connects units 0, 5 and 6 to these.
captured_run run_captured(const std::function<void()>& body, bool error_only = false);

// The lowest file descriptor that is free; equal before and after a run when
// the run closed every file it opened.
int lowest_free_fd();

// A file in memory whose bytes are `bytes`, reopened by name through
// /proc/self/fd; the same name for the whole process.
const std::string& memory_file_name(std::string_view bytes);

[[noreturn]] void fuzz_fail(std::string_view what, std::string_view detail = {});

// Bytes shown with C escapes, for messages.
std::string escaped(std::string_view bytes);

// libFuzzer's own output goes to a copy of standard error made at start-up
// (-close_fd_mask=2, unless the command line already sets that flag), so a
// crash found while fd 2 points at a capture file is still reported where
// the user can see it. Call from LLVMFuzzerInitialize.
void prepare_process(int* argc, char*** argv);

}  // namespace fuzz
