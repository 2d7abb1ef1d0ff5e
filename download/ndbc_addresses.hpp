// download/ndbc_addresses.hpp
//
// Where NDBC keeps its standard meteorological files, as paths below the base
// address of its data service (https://www.ndbc.noaa.gov/, or a mirror given
// with --ndbc-url). Every pattern the downloader uses is here and nowhere
// else, so that a change in NDBC's layout is corrected in one file.
#pragma once

#include <string>
#include <string_view>

namespace download {

inline constexpr std::string_view ndbc_default_address = "https://www.ndbc.noaa.gov/";

// data/historical/stdmet/<id>h<yyyy>.txt.gz (id lower case)
std::string yearly_file_path(std::string_view station, int year);
// data/stdmet/<Mon>/<id><m><yyyy>.txt.gz (id lower case; m is 1-9, a, b, c)
std::string monthly_file_path(std::string_view station, int year, int month);
// data/stdmet/<Mon>/<id>.txt (id lower case)
std::string current_month_file_path(std::string_view station, int month);
// data/realtime2/<ID>.txt (id upper case): the last 45 days
std::string realtime_file_path(std::string_view station);
// data/historical/stdmet/: the folder's HTML index, naming every yearly file
std::string yearly_listing_path();
// data/stations/station_table.txt and activestations.xml
std::string station_table_path();
std::string active_stations_path();

// How far back the realtime file reaches.
inline constexpr int realtime_days = 45;

}  // namespace download
