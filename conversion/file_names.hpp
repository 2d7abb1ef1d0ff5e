// conversion/file_names.hpp
//
// The names of the converter's files in its working folder: the station
// catalogue it reads and the four IMEDS files it writes. The preparer, which
// writes the one and passes over the others, takes them from here.
#pragma once

#include <string_view>

namespace conversion {

inline constexpr std::string_view catalogue_name = "NDBC_Stations.txt";
inline constexpr std::string_view direction_file_name = "dir_NDBC.IMEDS";
inline constexpr std::string_view height_file_name = "hs_NDBC.IMEDS";
inline constexpr std::string_view peak_period_file_name = "tp_NDBC.IMEDS";
inline constexpr std::string_view mean_period_file_name = "tm_NDBC.IMEDS";
inline constexpr std::string_view imeds_file_names[4] = {
    direction_file_name, height_file_name, peak_period_file_name, mean_period_file_name};

}  // namespace conversion
