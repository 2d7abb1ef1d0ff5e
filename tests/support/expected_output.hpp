// tests/support/expected_output.hpp
//
// Bytes that every whole-run test expects, worked out from the output rules:
// the four output files in unit order, their header blocks (a blank, the
// text, CR LF) and the farewell line, and the statement numbers of the steps
// on each output file, written out: a failure report must show exactly these.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace testing_support {

inline constexpr std::array<std::string_view, 4> output_names = {
    "dir_NDBC.IMEDS", "hs_NDBC.IMEDS", "tp_NDBC.IMEDS", "tm_NDBC.IMEDS"};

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

}  // namespace testing_support
