// conversion/convert_station.hpp
//
// One station: its station line in the four output files, its progress line
// on the console, then four data lines per observation record until the end
// of its observation file.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/station_catalogue.hpp"
#include "records/free_format_reader.hpp"

namespace conversion {

constexpr double missing_value = -999.0;  // compared by exact equality

// The items of one observation read. The variables live for the whole run
// and are never reset: an item left unset by a null value keeps the previous
// record's value, for dir the value after conversion.
struct observation_record {
  text_field leading_token{};  // ignored
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  double hs = 0.0;
  double tp = 0.0;
  double tm = 0.0;
  double dir = 0.0;
};

// What the conversion keeps from station to station.
struct conversion_state {
  observation_record observation;
  records::read_state read;  // reused, so its buffer grows once
  std::string station_label;
};

// One observation read of 25 items on unit 11 into state.observation.
// Returns false at the end of the file; a record that the end of the file
// cuts short has been read in part but gives no data lines.
bool read_observation(conversion_state& state);

// 270 degrees minus the value, plus 360 once when that is negative; the
// missing-value marker passes unchanged.
double convert_direction(double dir);

// Converts the station at a 0-based index of the table.
void convert_station(const station_table& table, std::int32_t index, conversion_state& state);

}  // namespace conversion
