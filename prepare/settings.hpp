// prepare/settings.hpp
//
// What one preparation is asked to do, as the command line gives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "prepare/quality_checks.hpp"
#include "prepare/station_positions.hpp"

namespace prepare {

// A time as yyyymmddhhmm: ordering these integers orders the times.
using time_key = std::int64_t;
constexpr time_key make_time_key(int year, int month, int day, int hour, int minute) {
  return ((((static_cast<time_key>(year) * 100 + month) * 100 + day) * 100 + hour) * 100) + minute;
}

struct box {
  double west = 0, south = 0, east = 0, north = 0;
};

// One input as named on the command line: a file or a directory, with the
// station given by --file ID=PATH (empty otherwise).
struct input_name {
  std::string path;
  std::string station;
};

struct settings {
  std::vector<std::string> station_tables;                  // --stations, in order
  std::vector<std::pair<std::string, position>> positions;  // --position
  std::string out_dir;
  bool has_from = false, has_to = false;
  time_key from = 0, to = 0;
  std::vector<std::string> stations;  // --station, upper case
  bool has_box = false;
  box bbox;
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
  std::string ndbc_address;  // the base address, ending in '/'
  std::string cache_dir;     // --cache, or the user's cache folder
  bool offline = false;
  bool keep_going = false;
  int timeout_seconds = 60;
  int retries = 3;
  int jobs = 4;
  bool fetch_station_table = false;            // positions from NDBC's station table
  bool fetch_active_stations = false;          // and from activestations.xml
  time_key now = 0;                            // the current time, UTC (see now_variable)
  int retry_delay_ms = 1000;                   // the first back-off; it doubles
  std::uint64_t max_file_bytes = 200'000'000;  // --max-file-size: a larger body is cut off
  bool refresh = false;                        // --refresh: fetch every file again
  std::string command_line;                    // as the report page shows it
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

// Pieces of the command line, for the tests.
bool parse_time(std::string_view text, bool end_of_day, time_key& out);
bool parse_box(std::string_view text, box& out);
// "YYYY-MM-DD hh:mm", as reports and messages show a time.
std::string time_text(time_key key);
// The time `days` days before `key` (the time of day stays).
time_key days_before(time_key key, int days);
// Minutes since 1970-01-01 00:00.
std::int64_t minutes_since_1970(time_key key);

}  // namespace prepare
