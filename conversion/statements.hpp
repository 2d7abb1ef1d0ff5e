// conversion/statements.hpp
//
// The statement number of every step of the run, in one table. A failure
// report names the step that met the failure by its number ("At line 55 of
// file quillmore ..."), so the numbers are part of what the program prints:
// each is fixed, and no two steps share one. They run in the order of the
// steps: the catalogue, the output set and its header blocks, a station,
// then the closing of the output set.
#pragma once

#include <cstdint>

namespace conversion::statement {

// The station catalogue, unit 10.
constexpr std::int32_t open_catalogue = 14;
constexpr std::int32_t read_station_count = 15;
constexpr std::int32_t read_catalogue_entry = 18;
constexpr std::int32_t close_catalogue = 20;

// The output set, units 21 to 24: opening, then three header records each.
constexpr std::int32_t open_direction_file = 24;
constexpr std::int32_t open_height_file = 25;
constexpr std::int32_t open_peak_period_file = 26;
constexpr std::int32_t open_mean_period_file = 27;
constexpr std::int32_t direction_header_title = 30;
constexpr std::int32_t direction_header_columns = 31;
constexpr std::int32_t direction_header_source = 32;
constexpr std::int32_t height_header_title = 34;
constexpr std::int32_t height_header_columns = 35;
constexpr std::int32_t height_header_source = 36;
constexpr std::int32_t peak_period_header_title = 38;
constexpr std::int32_t peak_period_header_columns = 39;
constexpr std::int32_t peak_period_header_source = 40;
constexpr std::int32_t mean_period_header_title = 42;
constexpr std::int32_t mean_period_header_columns = 43;
constexpr std::int32_t mean_period_header_source = 44;

// A station: its station lines, its observation file on unit 11, its
// progress line on the console, and four data lines per record.
constexpr std::int32_t direction_station_line = 50;
constexpr std::int32_t height_station_line = 51;
constexpr std::int32_t peak_period_station_line = 52;
constexpr std::int32_t mean_period_station_line = 53;
constexpr std::int32_t open_observation_file = 55;
constexpr std::int32_t progress_line = 56;
constexpr std::int32_t read_observation_record = 58;
constexpr std::int32_t direction_data_line = 68;
constexpr std::int32_t height_data_line = 69;
constexpr std::int32_t peak_period_data_line = 70;
constexpr std::int32_t mean_period_data_line = 71;
constexpr std::int32_t close_observation_file = 73;

// The end of the run: the output set closed, then the farewell line.
constexpr std::int32_t close_direction_file = 78;
constexpr std::int32_t close_height_file = 79;
constexpr std::int32_t close_peak_period_file = 80;
constexpr std::int32_t close_mean_period_file = 81;
constexpr std::int32_t farewell_line = 84;

}  // namespace conversion::statement
