// ndbc/time_key.cpp
#include "ndbc/time_key.hpp"

#include <chrono>
#include <cstdio>

namespace ndbc {

namespace {

// `digits` digits exactly, nothing else.
bool parse_unsigned(std::string_view text, std::size_t digits, int& out) {
  // The length test comes first, so "0315" passes as four digits while "315" or "03150" fails;
  // with at most four digits the sum cannot overflow an int.
  if (text.size() != digits) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

// Takes the date part of yyyymmddhhmm: for 202403150930 year_of gives 2024, month_of gives 3 and
// key / 10000 % 100 gives 15.
std::chrono::year_month_day date_of(time_key key) {
  using namespace std::chrono;
  return year_month_day{year{year_of(key)}, month{static_cast<unsigned>(month_of(key))},
                        day{static_cast<unsigned>(key / 10000 % 100)}};
}

}  // namespace

bool is_leap_year(int year) noexcept {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) noexcept {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12, which is_valid_date checks before it calls this; only February varies,
  // with 29 days in 2024 and 28 in 1900.
  return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

bool is_valid_date(int year, int month, int day) noexcept {
  return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

std::string time_text(time_key key) {
  char text[32];
  // part(d) picks two digits: for 202403150930, part(1000000) is 3, part(10000) 15, part(100) 9
  // and part(1) 30, so the text is "2024-03-15 09:30".
  auto part = [&](time_key divisor) { return static_cast<int>((key / divisor) % 100); };
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", year_of(key), part(1000000),
                part(10000), part(100), part(1));
  return text;
}

bool parse_time(std::string_view text, bool end_of_day, time_key& out) {
  // A bare date keeps 00:00, or 23:59 with end_of_day; the 16-character form overwrites both.
  int year = 0, month = 0, day = 0, hour = end_of_day ? 23 : 0, minute = end_of_day ? 59 : 0;
  if (text.size() != 10 && text.size() != 16) return false;
  if (text[4] != '-' || text[7] != '-') return false;
  if (!parse_unsigned(text.substr(0, 4), 4, year) || !parse_unsigned(text.substr(5, 2), 2, month) ||
      !parse_unsigned(text.substr(8, 2), 2, day))
    return false;
  if (text.size() == 16) {
    if ((text[10] != 'T' && text[10] != 't') || text[13] != ':') return false;
    if (!parse_unsigned(text.substr(11, 2), 2, hour) ||
        !parse_unsigned(text.substr(14, 2), 2, minute))
      return false;
  }
  if (!is_valid_date(year, month, day) || hour > 23 || minute > 59) return false;
  out = make_time_key(year, month, day, hour, minute);
  return true;
}

time_key days_before(time_key key, int days_back) {
  using namespace std::chrono;
  // Subtracting in sys_days lets month and year borders follow the calendar: 202403010930 less one
  // day is 202402290930, with hhmm kept by key % 10000.
  const year_month_day earlier{sys_days{date_of(key)} - days{days_back}};
  return make_time_key(static_cast<int>(earlier.year()),
                       static_cast<int>(unsigned(earlier.month())),
                       static_cast<int>(unsigned(earlier.day())), 0, 0) +
         key % 10000;
}

std::int64_t minutes_since_1970(time_key key) {
  using namespace std::chrono;
  const std::int64_t days_since = sys_days{date_of(key)}.time_since_epoch().count();
  return days_since * 1440 + key / 100 % 100 * 60 + key % 100;
}

time_key current_time() {
  using namespace std::chrono;
  const auto now = floor<minutes>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss<minutes> time{now - day};
  return make_time_key(static_cast<int>(date.year()), static_cast<int>(unsigned(date.month())),
                       static_cast<int>(unsigned(date.day())),
                       static_cast<int>(time.hours().count()),
                       static_cast<int>(time.minutes().count()));
}

}  // namespace ndbc
