// prepare/download.hpp
//
// --download: the files that cover the window for the chosen stations, taken
// from the cache or fetched into it from NDBC's data folder (or a mirror).
#pragma once

#include "prepare/settings.hpp"

namespace prepare {

// Works out the files, takes each from the cache or downloads it, reports on
// standard error what was not on the server and what could not be had, and
// puts the files in front of options.inputs in time order (yearly, monthly,
// current month, realtime) and the downloaded station lists in front of
// options.station_tables. Throws runtime::run_failure: status 3 when a file
// needed could not be had (without --keep-going), 2 for anything else.
//
// The cache mirrors the addresses' paths below the base address. Yearly and
// monthly files are kept for good; current-month and realtime files for an
// hour, station lists for a day (by the files' times and the system clock).
// A file the server does not have (404) leaves a marker, ".<name>.404" beside
// where the file would be, that answers for a day. Every file lands under a
// temporary name in its folder and is renamed into place when complete.
void download_inputs(settings& options);

}  // namespace prepare
