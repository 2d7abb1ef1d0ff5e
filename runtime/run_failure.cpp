// runtime/run_failure.cpp
#include "runtime/run_failure.hpp"

#include "runtime/platform.hpp"

namespace runtime {

void fail(std::string message, int status) { throw run_failure{std::move(message), status}; }

std::string system_reason(int error) { return std::string(platform::describe_error(error)); }

std::string system_reason(const std::error_code& error) {
  const std::error_condition condition = error.default_error_condition();
  // A code whose portable condition is generic carries an errno value, so it gets the same words
  // as system_reason(int); any other code uses its category's own message.
  if (condition.category() == std::generic_category()) return system_reason(condition.value());
  return error.message();
}

}  // namespace runtime
