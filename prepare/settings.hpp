// prepare/settings.hpp
//
// What one preparation is asked to do, as the command line gives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "download/download.hpp"
#include "ndbc/station_positions.hpp"
#include "ndbc/time_key.hpp"
#include "prepare/quality_checks.hpp"

namespace prepare {

// One input as named on the command line: a file or a directory, with the
// station given by --file ID=PATH (empty otherwise).
struct input_name {
  std::string path;
  std::string station;
};

// The download's request (download/download.hpp) holds the stations, the
// window and the download's own settings; the rest is the preparation's.
struct settings : download::request {
  std::string out_dir;
  bool has_from = false, has_to = false;
  bool keep_empty = false;
  bool skip_bad_lines = false;
  bool convert = false;
  bool netcdf = false;             // --netcdf: with --convert, the IMEDS files as netCDF too
  qc_mode qc = qc_mode::standard;  // --qc
  bool write_page = true;          // report.html; --no-report leaves it out
  bool force = false;              // --force: replace a catalogue that no manifest vouches for
  bool recover = false;            // --recover: only finish an interrupted commit
  std::vector<input_name> inputs;  // FILE and --file, in command-line order

  // --download: the stations' files come from NDBC (or a mirror) through a
  // cache, and are read before the inputs above.
  bool download = false;
  std::string command_line;  // as the report page shows it
};

// For tests only: the current time as the downloader takes it
// (YYYY-MM-DDThh:mm, UTC), and the first back-off between retries in
// milliseconds.
inline constexpr const char* now_variable = "QUILLMORE_PREPARE_NOW";
inline constexpr const char* retry_delay_variable = "QUILLMORE_PREPARE_RETRY_DELAY_MS";

enum class command_line_outcome { run, done, usage_error };

// Fills `out` from the arguments. `done`: --help or --version was printed.
// `usage_error`: `message` says what is wrong (the caller prints it).
command_line_outcome parse_command_line(int argc, const char* const* argv, settings& out,
                                        std::string& message);

// An argument as a shell takes it back: quoted when it holds anything but
// plain characters.
std::string shell_word(std::string_view text);

}  // namespace prepare
