// download/download.hpp
//
// --download: the files that cover the window for the chosen stations, taken
// from the cache or fetched into it from NDBC's data folder (or a mirror).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ndbc/station_positions.hpp"
#include "ndbc/time_key.hpp"

namespace download {

// What to fetch and how. The stations and the window are the preparation's
// own choice too (its settings extend this).
struct request {
  std::vector<std::string> stations;  // --station, upper case
  bool has_box = false;
  ndbc::box bbox;
  std::vector<std::string> station_tables;                        // --stations, in order
  std::vector<std::pair<std::string, ndbc::position>> positions;  // --position
  ndbc::time_key from = 0, to = 0;
  ndbc::time_key now = 0;  // the current time, UTC

  std::string ndbc_address;  // the base address, ending in '/'
  std::string cache_dir;     // --cache, or the user's cache folder
  bool offline = false;
  bool keep_going = false;
  int timeout_seconds = 60;
  int retries = 3;
  int jobs = 4;
  bool fetch_station_table = false;            // positions from NDBC's station table
  bool fetch_active_stations = false;          // and from activestations.xml
  int retry_delay_ms = 1000;                   // the first back-off; it doubles
  std::uint64_t max_file_bytes = 200'000'000;  // --max-file-size: a larger body is cut off
  bool refresh = false;                        // --refresh: fetch every file again
  bool verbose = false;                        // --verbose: each file not on the server
};

struct downloaded_inputs {
  std::vector<std::string> files;           // in time order within each station
  std::vector<std::string> station_tables;  // the station lists downloaded, in the cache
  ndbc::position_table positions;  // from those, --stations and --position, as the choice used them
};

// Works out the files (download_plan.hpp), takes each from the cache or
// downloads it, and reports on standard error what could not be had and,
// one line per station, what is not on the server (--verbose: each address
// too). The files are to be read before the other inputs, and the station
// lists before options.station_tables; none at all is an error unless
// `other_inputs`. Throws runtime::run_failure: status 3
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
downloaded_inputs download_inputs(const request& options, bool other_inputs);

}  // namespace download
