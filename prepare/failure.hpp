// prepare/failure.hpp
//
// A preparation that cannot go on throws preparation_failure; the program's
// main function is the one place that prints it, cleans up and exits.
#pragma once

#include <string>

namespace prepare {

struct preparation_failure {
  std::string message;  // complete, without the program name
  int status = 2;
};

[[noreturn]] void fail(std::string message, int status = 2);

// The system's reason for the last failed call, as strerror gives it.
std::string system_reason(int error);

}  // namespace prepare
