// runtime/run_failure.hpp
//
// The preparer and the evaluator throw run_failure when a run cannot go on;
// each program's main function is the one place that prints it, cleans up
// and exits. (The converter's own failure reports, in failure.hpp, end the
// process where they happen.)
#pragma once

#include <string>
#include <system_error>

namespace runtime {

struct run_failure {
  std::string message;  // complete, without the program name
  int status = 2;
};

[[noreturn]] void fail(std::string message, int status = 2);

// The system's reason for a failed call, from its error number (errno), in
// the same words on every system ("No such file or directory").
std::string system_reason(int error);
// The same for an error code of the standard library (std::filesystem), which
// on Windows may hold a Windows error code.
std::string system_reason(const std::error_code& error);

}  // namespace runtime
