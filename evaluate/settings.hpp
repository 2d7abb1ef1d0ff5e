// evaluate/settings.hpp
//
// One run of quillmore-evaluate, as the command line sets it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "evaluate/pairing.hpp"

namespace evaluate {

struct model_input {
  std::string name;
  std::vector<std::string> paths;
  bool nautical = false;  // its directions come from, clockwise from north
};

struct settings {
  std::vector<std::string> obs_paths;
  std::vector<model_input> models;
  std::vector<std::pair<std::string, std::string>> quantities;  // FILE=NAME
  std::vector<std::string> circular;                            // besides dir
  missing_values missing;
  pairing_rules rules;
  double match_km = 5;
  std::optional<double> dir_min_hs;
  std::optional<double> peak_threshold;
  std::int64_t obs_shift = 0;
  std::optional<std::int64_t> from, to;  // observation times kept, both ends included
  bool write_pairs = false;
  bool write_report = true;  // report.html
  std::string out_dir;
};

// A run that cannot go on: the message (without the program's name) and the
// exit status.
struct evaluation_failure {
  int status;
  std::string message;
};

enum class command_line_outcome { run, done, usage_error };

command_line_outcome parse_command_line(int argc, const char* const* argv, settings& out,
                                        std::string& message);

}  // namespace evaluate
