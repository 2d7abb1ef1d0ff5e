/*
 * Shared helpers for the readers: the exception message for a faulty input line, conversions
 * between civil dates and days since 1970-01-01 in the proleptic Gregorian calendar, a date check,
 * and formatting of second counts as text.
 */
#include "imeds/series.hpp"

#include <cstdio>

namespace imeds {

void fail_at_line(std::string_view file, std::uint64_t line, std::string_view what,
                  std::string_view text) {
  constexpr std::size_t shown = 200;
  std::string message(file);
  message += ':';
  message += std::to_string(line);
  message += ": ";
  message += what;
  message += ": \"";
  // Control bytes other than tab become '?', so the message stays on one line.
  for (char c : text.substr(0, shown)) {
    const auto byte = static_cast<unsigned char>(c);
    message += (byte < 0x20 && c != '\t') || byte == 0x7f ? '?' : c;
  }
  if (text.size() > shown) message += "...";
  message += '"';
  throw input_failure(message);
}

// Howard Hinnant's algorithms (chrono-compatible low-level date algorithms).
std::int64_t days_from_civil(int year, int month, int day) {
  // Years are counted from March, so a leap day falls at the end of a year. Eras are 400-year
  // cycles of 146097 days, and 719468 is the day count from 0000-03-01 to 1970-01-01. Check for
  // 1970-01-01: y is 1969, era 4, year_of_era 369, day_of_year 306 and day_of_era 135080, so
  // 4*146097 + 135080 - 719468 = 0.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

void civil_from_days(std::int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

bool valid_date(int year, int month, int day) {
  static constexpr int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= (month == 2 && leap ? 29 : days_in_month[month - 1]);
}

std::string time_text(std::int64_t time) {
  // Floors toward minus infinity for times before 1970: -1 gives day -1 and 86399 seconds, which
  // prints as 1969-12-31 23:59:59.
  std::int64_t days = time / 86400;
  std::int64_t seconds = time % 86400;
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  int year = 0, month = 0, day = 0;
  civil_from_days(days, year, month, day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day,
                static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
  return text;
}

}  // namespace imeds
