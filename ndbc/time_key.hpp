// ndbc/time_key.hpp
//
// Times as NDBC's files give them: UTC, to the minute. A time is held as the
// integer yyyymmddhhmm, so that ordering the integers orders the times. The
// calendar is here once: valid dates, a month's days, the text form, and the
// little arithmetic the download plan and the page need.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ndbc {

using time_key = std::int64_t;

constexpr time_key make_time_key(int year, int month, int day, int hour, int minute) {
  return ((((static_cast<time_key>(year) * 100 + month) * 100 + day) * 100 + hour) * 100) + minute;
}
constexpr int year_of(time_key key) { return static_cast<int>(key / 100000000); }
constexpr int month_of(time_key key) { return static_cast<int>(key / 1000000 % 100); }

// The Gregorian calendar.
bool is_leap_year(int year) noexcept;
int days_in_month(int year, int month) noexcept;  // month 1 to 12
bool is_valid_date(int year, int month, int day) noexcept;

// "YYYY-MM-DD hh:mm", as reports and messages show a time.
std::string time_text(time_key key);
// YYYY-MM-DD (the day's first minute, or its last with `end_of_day`) or
// YYYY-MM-DDThh:mm; false for anything else or a date that does not exist.
bool parse_time(std::string_view text, bool end_of_day, time_key& out);

// The time `days` days before `key` (the time of day stays).
time_key days_before(time_key key, int days);
// Minutes since 1970-01-01 00:00.
std::int64_t minutes_since_1970(time_key key);
// Now, UTC, to the minute.
time_key current_time();

// English month names as NDBC's folders of monthly files spell them ("Jan").
inline constexpr const char* month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace ndbc
