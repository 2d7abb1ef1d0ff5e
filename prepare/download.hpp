// prepare/download.hpp
//
// --download: the files that cover the window for the chosen stations, taken
// from the cache or fetched into it from NDBC's data folder (or a mirror).
#pragma once

#include <string>
#include <vector>

#include "prepare/settings.hpp"
#include "prepare/station_positions.hpp"

namespace prepare {

struct downloaded_inputs {
  std::vector<input_name> files;            // in time order within each station
  std::vector<std::string> station_tables;  // the station lists downloaded, in the cache
  position_table positions;  // from those, --stations and --position, as the choice used them
};

// Works out the files (download_plan.hpp), takes each from the cache or
// downloads it, and reports on standard error what could not be had and,
// one line per station, what is not on the server (--verbose: each address
// too). The files are to be read before options.inputs, and the station
// lists before options.station_tables. Throws preparation_failure: status 3
// when a file needed could not be had (without --keep-going), 2 for
// anything else.
//
// When the window holds a past year, NDBC's listing of yearly files
// (data/historical/stdmet/, kept as index.html) comes first, and only the
// years it names are asked for; without a listing that names any (absent,
// unreadable, or not to be had) every year is asked for, with a warning.
//
// The cache mirrors the addresses' paths below the base address. Yearly and
// monthly files are kept for good; current-month and realtime files for an
// hour, the station lists and the listing for a day (by the files' times and
// the system clock). A file the server does not have (404) leaves a marker,
// ".<name>.404" beside where the file would be, that answers for a day.
// Every file lands under a temporary name in its folder and is renamed into
// place when complete.
downloaded_inputs download_inputs(const settings& options);

}  // namespace prepare
