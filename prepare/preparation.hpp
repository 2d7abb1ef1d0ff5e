// prepare/preparation.hpp
//
// One whole preparation: read every input, keep the records the filters
// leave, put each station's records in time order with one record per time,
// and write the catalogue and the observation files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ndbc/time_key.hpp"
#include "prepare/quality_checks.hpp"
#include "prepare/settings.hpp"

namespace prepare {

// What happened to one station's records.
struct station_report {
  std::string id;
  std::uint64_t files = 0;           // files that gave it at least one line
  std::uint64_t read = 0;            // records read
  std::uint64_t outside_window = 0;  // left out by --from / --to
  std::uint64_t empty = 0;           // left out: no wave value
  std::uint64_t duplicates = 0;      // left out: another record has its time
  std::uint64_t disagreeing =
      0;  // of those, how many had a wave value the kept one lacks or differs in
  std::uint64_t written = 0;
  std::array<std::uint64_t, 4> missing{};  // written records without hs, tp, tm, dir
  std::array<std::uint64_t, 4> caught{};   // values each quality check caught
  ndbc::time_key first = 0, last = 0;
};

struct preparation_report {
  qc_mode qc = qc_mode::standard;
  std::string page;  // where report.html was written; empty with --no-report
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t lines_skipped = 0;  // bad lines passed over (--skip-bad-lines)
  std::uint64_t comment_lines = 0;
  std::uint64_t other_stations = 0;      // records of stations left out by --station
  std::uint64_t outside_box = 0;         // stations left out by --bbox
  std::vector<station_report> stations;  // listed in the catalogue, by id
  // Stations whose records were all left out (no wave value, outside the
  // window, outside the box, without position): their counts, summed, so
  // that the totals account for every record read.
  std::uint64_t unlisted_stations = 0;
  station_report unlisted;
  // Each of them by id, with why it had nothing to write.
  std::vector<std::pair<std::string, std::string>> unlisted_reasons;
  std::vector<std::string> removed;  // old files of the previous set that the commit removed
};

struct output_directory;
// Runs once the new files are all staged, before they are committed (the
// conversion); a throw leaves the directory as it was.
using before_commit_step = std::function<void(output_directory&, const preparation_report&)>;

// Runs the preparation into settings.out_dir. Throws runtime::run_failure;
// the directory is then left as it was.
preparation_report run_preparation(const settings& options,
                                   const before_commit_step& before_commit = {});

}  // namespace prepare
