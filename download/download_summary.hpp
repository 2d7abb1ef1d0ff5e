// download/download_summary.hpp
//
// What a download says about the files a station lacks: one line per
// station, its years and months as ranges ("1970-1975, 1980, 2013"), so that
// a window of decades over a box of stations stays readable. Plain ASCII.
#pragma once

#include <string>
#include <vector>

namespace download {

// Sorted years, each once, as ranges: "1970-1975, 1980, 2013".
std::string year_ranges(const std::vector<int>& years);

// Sorted months (year * 100 + month), each once, as ranges that may cross a
// year: "Nov 2025-Feb 2026, Apr-May 2026, Jul 2026".
std::string month_ranges(const std::vector<int>& months);

// What one station lacks on the server.
struct station_absences {
  std::string station;
  std::vector<int> years;      // yearly files, sorted
  int months_instead = 0;      // the year of `years` whose monthly files were asked instead
  std::vector<int> months;     // monthly files, year * 100 + month, sorted
  bool current_month = false;  // the current month's file
  bool realtime = false;       // the realtime file
};

// "44005: no yearly file for 1970-1975, 2025 (the months of 2025 instead); no
// monthly file for Nov 2025; no current-month file; no realtime file", the
// parts it lacks only; empty when it lacks nothing.
std::string absence_line(const station_absences& station);

}  // namespace download
