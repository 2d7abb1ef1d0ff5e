// prepare/failure.cpp
#include "prepare/failure.hpp"

#include <cstring>

namespace prepare {

// Throws rather than exiting, so the thrower never prints or exits itself.
void fail(std::string message, int status) {
  throw preparation_failure{std::move(message), status};
}

std::string system_reason(int error) { return std::strerror(error); }

}  // namespace prepare
