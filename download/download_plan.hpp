// download/download_plan.hpp
//
// Which of NDBC's files cover a window for a set of stations, worked out from
// the dates alone and, when there is one, NDBC's listing of yearly files: no
// network, no cache, no clock. Also which stations a box holds.
#pragma once

#include <string>
#include <vector>

#include "download/yearly_listing.hpp"
#include "ndbc/station_positions.hpp"
#include "ndbc/time_key.hpp"

namespace download {

// In time order within a station, as the preparation is to read them; the
// last two are the files that choose what to ask for.
enum class file_kind { yearly, monthly, current_month, realtime, station_list, yearly_listing };

struct planned_file {
  file_kind kind = file_kind::yearly;
  std::string station;  // as given
  int year = 0, month = 0;
  bool months_instead = false;  // last year's: its monthly files if it is absent
  std::string path;             // below the base address (ndbc_addresses.hpp)
};

struct download_plan {
  std::vector<planned_file> files;  // station by station, each in time order
  // Yearly files in the window that the listing lacks: not asked for.
  std::vector<planned_file> not_listed;
};

// For each station: a yearly file for every year in the window before now's,
// except those `listing` lacks (all are asked for without a listing). Last
// year's may not be out yet, so its monthly files come instead: once it turns
// out absent (months_instead), or at once when the listing names no file of
// last year at all; when it names some, a station it lacks has none. Then the
// finished months of now's year, the current month's file, and the realtime
// file when the window reaches into its last realtime_days days. A window
// past now ends now.
download_plan plan_downloads(const std::vector<std::string>& stations, ndbc::time_key from,
                             ndbc::time_key to, ndbc::time_key now, const yearly_listing* listing);

// The monthly files of the window in `yearly`'s year, for when that yearly
// file is absent.
std::vector<planned_file> months_instead(const planned_file& yearly, ndbc::time_key from,
                                         ndbc::time_key to);

// The stations of `positions` inside `b`, in id order.
std::vector<std::string> stations_in_box(const ndbc::position_table& positions, const ndbc::box& b);

}  // namespace download
