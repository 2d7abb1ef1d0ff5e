// conversion/station_catalogue.hpp
//
// The station catalogue in memory: four arrays in catalogue order, filled
// once from NDBC_Stations.txt and only read afterwards. Elements are indexed
// from 0 here; station i of the catalogue is element i - 1.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "records/free_format_reader.hpp"

namespace conversion {

using text_field = std::array<char, records::text_length>;

struct station_table {
  std::int32_t station_count = 0;  // as read; zero or less means no station
  std::vector<text_field> stnid;
  std::vector<double> lat;
  std::vector<double> lon;
  std::vector<text_field> filename;
};

// Opens NDBC_Stations.txt on unit 10, reads the count and every entry, and
// closes it. Any failure ends the run with its report.
void load_station_catalogue(station_table& table);

void release_station_table(station_table& table);

}  // namespace conversion
