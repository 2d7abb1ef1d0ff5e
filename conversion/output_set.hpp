// conversion/output_set.hpp
//
// The four output files, on units 21 to 24 and always handled in that order:
// direction, wave height, peak period, mean period. open_output_set creates or
// reopens them and writes their header blocks; close_output_set closes them
// and prints the farewell line.
#pragma once

#include "runtime/units.hpp"

namespace conversion {

constexpr runtime::unit_number direction_unit = 21;
constexpr runtime::unit_number height_unit = 22;
constexpr runtime::unit_number peak_period_unit = 23;
constexpr runtime::unit_number mean_period_unit = 24;

void open_output_set();
void close_output_set();

}  // namespace conversion
