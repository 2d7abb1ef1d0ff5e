// download/ndbc_addresses.cpp
#include "download/ndbc_addresses.hpp"

#include <cctype>

#include "ndbc/station_positions.hpp"
#include "ndbc/time_key.hpp"

namespace download {

namespace {

// Indexed by month - 1, so months 10 to 12 become 'a', 'b' and 'c'.
constexpr char month_marks[] = "123456789abc";

// Folds the station id to lower case one byte at a time. It is cast to unsigned char so that a
// negative char is not passed to tolower.
std::string lower(std::string_view id) {
  std::string text(id);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// `month` must be 1 to 12, because it indexes ndbc::month_names.
std::string month_folder(int month) {
  return std::string("data/stdmet/") + ndbc::month_names[month - 1] + "/";
}

}  // namespace

std::string yearly_file_path(std::string_view station, int year) {
  return "data/historical/stdmet/" + lower(station) + "h" + std::to_string(year) + ".txt.gz";
}

// For example, station 41001 in November 2024 gives "41001b2024.txt.gz" in November's folder.
std::string monthly_file_path(std::string_view station, int year, int month) {
  return month_folder(month) + lower(station) + month_marks[month - 1] + std::to_string(year) +
         ".txt.gz";
}

std::string current_month_file_path(std::string_view station, int month) {
  return month_folder(month) + lower(station) + ".txt";
}

// Unlike the other files, the realtime file is upper case, via ndbc::upper_station_id.
std::string realtime_file_path(std::string_view station) {
  return "data/realtime2/" + ndbc::upper_station_id(station) + ".txt";
}

std::string yearly_listing_path() { return "data/historical/stdmet/"; }

std::string station_table_path() { return "data/stations/station_table.txt"; }

std::string active_stations_path() { return "activestations.xml"; }

}  // namespace download
