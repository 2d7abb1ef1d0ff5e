// conversion/convert_station.hpp
//
// One station: its station line in the four output files, its progress line
// on the console, then four data lines per observation record until the end
// of its observation file.
#pragma once

#include <cstdint>

#include "conversion/station_catalogue.hpp"

namespace conversion {

constexpr double missing_value = -999.0;  // compared by exact equality

// 270 degrees minus the value, plus 360 once when that is negative; the
// missing-value marker passes unchanged.
double convert_direction(double dir);

// Converts station index (0-based) of the table.
void convert_station(const station_table& table, std::int32_t index);

}  // namespace conversion
