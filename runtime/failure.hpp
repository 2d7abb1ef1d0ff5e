// runtime/failure.hpp
//
// Failure reports. Each writes its lines on standard error, each line in one
// write request ended by a bare line feed, then ends the process through
// termination: every unit still connected is written out and closed. None
// returns. A failure met while a report is being produced ends the process
// with status 4 and writes nothing more.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/units.hpp"

namespace runtime {

constexpr std::string_view source_name = "quillmore";
constexpr std::string_view banner_word = "quillmore";

// "At line %d of file quillmore (unit = %d, file = '%s')", then
// "quillmore runtime error: <reason>"; status 2.
[[noreturn]] void report_failure(std::int32_t statement, unit_number unit, std::string_view reason);

// The banner line alone; status 2.
[[noreturn]] void report_runtime_error(std::string_view message);

// "Operating system error: <description of a storage shortage>", then the
// message; status 1. Every use of this report is a refused storage request.
[[noreturn]] void report_os_error(std::string_view message);

// The platform's description of an error number ("No space left on device").
std::string_view describe_error(int error_number);

// Exit statuses.
constexpr int status_ok = 0;
constexpr int status_os_error = 1;
constexpr int status_failure = 2;
constexpr int status_report_failed = 4;

}  // namespace runtime
