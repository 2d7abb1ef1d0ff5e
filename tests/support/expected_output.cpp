/*
 * Builds the exact text that whole-run tests compare against: station and progress lines,
 * catalogue entries, seven-wide integer fields, data lines and failure reports. Each function only
 * joins fixed text with its arguments. Station and data lines end in CR LF, while catalogue
 * entries and reports end in a bare LF.
 */
#include "support/expected_output.hpp"

namespace testing_support {

std::string station_line(std::string_view stnid, const std::string& lat_field) {
  return " NDBC_" + std::string(stnid) + " " + lat_field + " " + field_minus_70_5 + "\r\n";
}

std::string progress_line(std::string_view stnid) {
  // The blanks fill the identifier out to 120 characters: a five-character identifier such as
  // "44013" gets 115 blanks after it.
  return " Processing Station: " + std::string(stnid) + std::string(120 - stnid.size(), ' ') +
         "\r\n";
}

std::string catalogue_entry(std::string_view stnid, std::string_view file_entry) {
  return std::string(stnid) + " -70.5 41.25 " + std::string(file_entry) + "\n";
}

std::string field7(int n) {
  const std::string digits = std::to_string(n);
  // A number with more than seven characters, such as 12345678 or -1234567 with its sign, becomes
  // seven asterisks. Otherwise it is right-aligned, so 2024 becomes three blanks then "2024".
  if (digits.size() > 7) return std::string(7, '*');
  return std::string(7 - digits.size(), ' ') + digits;
}

std::string data_line(int year, int month, int day, int hour, int minute,
                      std::string_view value_field) {
  // The seconds field is always 0, which gives six blanks then "0".
  return field7(year) + field7(month) + field7(day) + field7(hour) + field7(minute) + field7(0) +
         std::string(value_field) + "\r\n";
}

std::string report(int statement, int unit, std::string_view file, std::string_view reason) {
  return "At line " + std::to_string(statement) +
         " of file quillmore (unit = " + std::to_string(unit) + ", file = '" + std::string(file) +
         "')\nquillmore runtime error: " + std::string(reason) + "\n";
}

std::string banner(std::string_view reason) {
  return "quillmore runtime error: " + std::string(reason) + "\n";
}

}  // namespace testing_support
