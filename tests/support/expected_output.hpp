// tests/support/expected_output.hpp
//
// Bytes that every whole-run test expects, worked out from the output rules:
// the four output files in unit order, their header blocks (a blank, the
// text, CR LF) and the farewell line; station, progress and data lines;
// failure reports; and the statement numbers of the steps on each output
// file, written out: a failure report must show exactly these.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace testing_support {

inline constexpr std::array<std::string_view, 4> output_names = {"dir_NDBC.IMEDS", "hs_NDBC.IMEDS",
                                                                 "tp_NDBC.IMEDS", "tm_NDBC.IMEDS"};

inline const std::array<std::string, 4> header_blocks = {
    " % IMEDS generic format ver. 1.0 wind-direction\r\n"
    " % year month day hour min sec dir (degrees)\r\n"
    " NDBC UTC NAVD\r\n",
    " % IMEDS generic format ver. 1.0 wave-height\r\n"
    " % year month day hour min sec hs (m)\r\n"
    " NDBC UTC NAVD\r\n",
    " % IMEDS generic format ver. 1.0 peak wave-period\r\n"
    " % year month day hour min sec tp (s)\r\n"
    " NDBC UTC NAVD\r\n",
    " % IMEDS generic format ver. 1.0 mean wave-period\r\n"
    " % year month day hour min sec tm (s)\r\n"
    " NDBC UTC NAVD\r\n",
};

// Statement numbers per output file, in unit order 21 to 24.
inline constexpr std::array<int, 4> open_statements = {24, 25, 26, 27};
inline constexpr std::array<std::array<int, 3>, 4> header_statements = {
    {{30, 31, 32}, {34, 35, 36}, {38, 39, 40}, {42, 43, 44}}};
inline constexpr std::array<int, 4> station_line_statements = {50, 51, 52, 53};
inline constexpr std::array<int, 4> data_line_statements = {68, 69, 70, 71};
inline constexpr std::array<int, 4> close_statements = {78, 79, 80, 81};

inline const std::string farewell = " Finished processing data, have a wonderful day\r\n";

// Double fields of 25 characters, as station lines show the usual station of
// the tests, at latitude 41.25 and longitude -70.5.
inline const std::string field_41_25 = "  41.250000000000000     ";
inline const std::string field_minus_70_5 = " -70.500000000000000     ";

// A station line: a blank, NDBC_ and the identifier, then the latitude and the
// longitude fields, each after one blank. Longitude -70.5, latitude 41.25
// unless another latitude field is given.
std::string station_line(std::string_view stnid, const std::string& lat_field = field_41_25);

// A progress line on the console: the identifier padded to 120 characters.
std::string progress_line(std::string_view stnid);

// A catalogue entry of a station at longitude -70.5, latitude 41.25.
std::string catalogue_entry(std::string_view stnid, std::string_view file_entry);

// An integer field of width 7: asterisks when the number does not fit.
std::string field7(int n);

// A data line: year, month, day, hour, minute and second 0 in fields of 7,
// then a value field of 14 characters, then CR LF.
std::string data_line(int year, int month, int day, int hour, int minute,
                      std::string_view value_field);

// A failure report of a step: where, then why.
std::string report(int statement, int unit, std::string_view file, std::string_view reason);

// A failure report without a step: the banner line alone.
std::string banner(std::string_view reason);

}  // namespace testing_support
