// imeds/series.hpp
//
// What every IMEDS reader gives back: a station's samples as times in whole
// seconds since 1970-01-01 00:00:00 UTC and values as written (an asterisk
// field, too wide for its column, is NaN). Deciding which values are missing
// is the caller's business. Faults in an input end the reading with
// input_failure, whose message names the file and, for a line, its number
// and text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace imeds {

struct sample {
  std::int64_t time;  // seconds since 1970-01-01 00:00:00 UTC
  double value;
};

struct input_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file that could not be written; the message names it.
struct output_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "FILE:LINE: what: "text"", the text cut to 200 characters and with
// control bytes other than tabs shown as '?'.
[[noreturn]] void fail_at_line(std::string_view file, std::uint64_t line, std::string_view what,
                               std::string_view text);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
std::int64_t days_from_civil(int year, int month, int day);
void civil_from_days(std::int64_t days, int& year, int& month, int& day);
bool valid_date(int year, int month, int day);

// "YYYY-MM-DD hh:mm:ss".
std::string time_text(std::int64_t time);

}  // namespace imeds
