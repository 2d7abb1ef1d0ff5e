// prepare/settings.hpp
//
// What one preparation is asked to do, as the command line gives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  std::vector<input_name> inputs;  // FILE and --file, in command-line order
};

enum class command_line_outcome { run, done, usage_error };

// Fills `out` from the arguments. `done`: --help or --version was printed.
// `usage_error`: `message` says what is wrong (the caller prints it).
command_line_outcome parse_command_line(int argc, const char* const* argv, settings& out,
                                        std::string& message);

// Pieces of the command line, for the tests.
bool parse_time(std::string_view text, bool end_of_day, time_key& out);
bool parse_box(std::string_view text, box& out);
// "YYYY-MM-DD hh:mm", as reports and messages show a time.
std::string time_text(time_key key);

}  // namespace prepare
