// prepare/command_line.cpp
//
// The preparer's options, declared once; CLI11 parses them and writes --help
// from the same table.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>

#include "prepare/settings.hpp"

namespace prepare {

namespace {

constexpr const char* description =
    "Reads NDBC standard meteorological files (realtime2, hourly2, yearly files of every era,\n"
    "monthly files; plain or gzip) and writes, in the output directory, the station catalogue\n"
    "NDBC_Stations.txt and one observation file per station (<ID>_obs.txt) for quillmore.\n"
    "Every line is checked. Records come out in time order, one per time, missing values as "
    "-999.\n";

constexpr const char* footer =
    "\n"
    "FILE may be a directory: every file directly in it is read, in name order (hidden files,\n"
    "files that quillmore and quillmore-prepare write, and station tables given with --stations\n"
    "are passed over). The station of a file comes from NDBC's name (44013.txt, "
    "44005h2012.txt.gz,\n"
    "4400512024.txt.gz) or, for hourly2 files (hour_NN.txt), from each line; --file ID=PATH\n"
    "reads any other name.\n"
    "\n"
    "Positions: --stations files are read in the order given and a later one replaces the\n"
    "positions of an earlier one; --position wins over all of them. Every station that keeps\n"
    "records needs a position.\n"
    "\n"
    "Where several records give one station and time: one with a wave value wins over one\n"
    "without, then one from a yearly-layout file (yearly, monthly, current month) over realtime\n"
    "and hourly ones, then the file given first, then the first line in it.\n"
    "\n"
    "Exit status:\n"
    "  0  prepared (and, with --convert, converted)\n"
    "  1  the system refused storage\n"
    "  2  a usage error, bad input, no station left after the filters, or a file that could not\n"
    "     be read or written; the output directory is left as it was\n"
    "  with --convert, after a successful preparation: the status of the conversion\n"
    "  (0, 1, 2 or 4, as quillmore gives them)\n";

}  // namespace

std::string time_text(time_key key) {
  char text[32];
  auto part = [&](time_key divisor) { return static_cast<int>((key / divisor) % 100); };
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", static_cast<int>(key / 100000000),
                part(1000000), part(10000), part(100), part(1));
  return text;
}

namespace {

bool parse_unsigned(std::string_view text, std::size_t digits, int& out) {
  if (text.size() != digits) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : days[month - 1];
}

}  // namespace

bool parse_time(std::string_view text, bool end_of_day, time_key& out) {
  // YYYY-MM-DD or YYYY-MM-DDThh:mm
  int year = 0, month = 0, day = 0, hour = end_of_day ? 23 : 0, minute = end_of_day ? 59 : 0;
  if (text.size() != 10 && text.size() != 16) return false;
  if (text[4] != '-' || text[7] != '-') return false;
  if (!parse_unsigned(text.substr(0, 4), 4, year) || !parse_unsigned(text.substr(5, 2), 2, month) ||
      !parse_unsigned(text.substr(8, 2), 2, day))
    return false;
  if (text.size() == 16) {
    if ((text[10] != 'T' && text[10] != 't') || text[13] != ':') return false;
    if (!parse_unsigned(text.substr(11, 2), 2, hour) ||
        !parse_unsigned(text.substr(14, 2), 2, minute))
      return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59)
    return false;
  out = make_time_key(year, month, day, hour, minute);
  return true;
}

bool parse_box(std::string_view text, box& out) {
  double edges[4];
  for (int i = 0; i < 4; ++i) {
    std::size_t comma = text.find(',');
    if ((i < 3) != (comma != std::string_view::npos)) return false;
    std::string_view piece = i < 3 ? text.substr(0, comma) : text;
    if (!parse_degrees(piece, i % 2 == 0 ? 180 : 90, edges[i])) return false;
    if (i < 3) text.remove_prefix(comma + 1);
  }
  out = {edges[0], edges[1], edges[2], edges[3]};
  return out.south <= out.north;
}

command_line_outcome parse_command_line(int argc, const char* const* argv, settings& out,
                                        std::string& message) {
  CLI::App app{description, "quillmore-prepare"};
  app.get_formatter()->column_width(30);
  app.footer(footer);
  app.set_version_flag("--version", std::string("quillmore-prepare ") + QUILLMORE_VERSION);

  std::vector<std::string> files, file_options, positions, stations;
  std::string from, to, bbox;
  app.add_option("FILE", files, "NDBC files or directories of them")->type_name("");
  app.add_option("--stations", out.station_tables,
                 "positions from station_table.txt or activestations.xml")
      ->type_name("FILE")
      ->allow_extra_args(false);
  app.add_option("--position", positions, "one station's position in degrees, S and W negative")
      ->type_name("ID,LAT,LON")
      ->allow_extra_args(false);
  app.add_option("--out", out.out_dir, "output directory, created if missing (required)")
      ->type_name("DIR");
  app.add_option("--from", from, "keep records from TIME on (UTC; YYYY-MM-DD or YYYY-MM-DDThh:mm)")
      ->type_name("TIME");
  app.add_option("--to", to, "keep records up to TIME (inclusive; a date means its whole day)")
      ->type_name("TIME");
  app.add_option("--station", stations, "keep only this station")
      ->type_name("ID")
      ->allow_extra_args(false);
  app.add_option("--bbox", bbox,
                 "keep stations inside the box (edges included; WEST > EAST crosses 180)")
      ->type_name("WEST,SOUTH,EAST,NORTH");
  app.add_flag("--keep-empty", out.keep_empty, "keep records that have no wave value");
  app.add_flag("--skip-bad-lines", out.skip_bad_lines,
               "skip bad lines with a warning instead of stopping");
  app.add_flag("--convert", out.convert,
               "then convert in DIR as quillmore does (the four IMEDS files)");
  app.add_option("--file", file_options, "read PATH as station ID's file, whatever its name")
      ->type_name("ID=PATH")
      ->allow_extra_args(false);

  try {
    app.parse(argc, const_cast<char**>(argv));
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return command_line_outcome::done;
  } catch (const CLI::CallForVersion&) {
    std::printf("quillmore-prepare %s\n", QUILLMORE_VERSION);
    return command_line_outcome::done;
  } catch (const CLI::ParseError& e) {
    message = e.what();
    return command_line_outcome::usage_error;
  }

  if (out.out_dir.empty()) {
    message = "--out DIR is required";
    return command_line_outcome::usage_error;
  }
  if (!from.empty() && !parse_time(from, false, out.from)) {
    message = "--from " + from + ": not a time (YYYY-MM-DD or YYYY-MM-DDThh:mm)";
    return command_line_outcome::usage_error;
  }
  out.has_from = !from.empty();
  if (!to.empty() && !parse_time(to, true, out.to)) {
    message = "--to " + to + ": not a time (YYYY-MM-DD or YYYY-MM-DDThh:mm)";
    return command_line_outcome::usage_error;
  }
  out.has_to = !to.empty();
  if (out.has_from && out.has_to && out.from > out.to) {
    message = "--from " + from + " is after --to " + to;
    return command_line_outcome::usage_error;
  }
  if (!bbox.empty() && !parse_box(bbox, out.bbox)) {
    message =
        "--bbox " + bbox +
        ": expected WEST,SOUTH,EAST,NORTH in decimal degrees (longitudes within 180, latitudes "
        "within 90, SOUTH not above NORTH)";
    return command_line_outcome::usage_error;
  }
  out.has_box = !bbox.empty();
  for (const std::string& s : stations) {
    if (!is_station_id(s)) {
      message = "--station " + s + ": a station id has 4 to 7 letters and digits";
      return command_line_outcome::usage_error;
    }
    out.stations.push_back(upper_station_id(s));
  }
  for (const std::string& p : positions) {
    std::string id, why;
    position where;
    if (!parse_position_option(p, id, where, why)) {
      message = "--position " + p + ": " + why;
      return command_line_outcome::usage_error;
    }
    out.positions.emplace_back(id, where);
  }

  // Inputs keep their command-line order, FILE and --file mixed, since that
  // order decides between duplicate records.
  std::map<const CLI::Option*, std::size_t> taken;
  const CLI::Option* file_option = app.get_option("FILE");
  const CLI::Option* named_option = app.get_option("--file");
  for (const CLI::Option* option : app.parse_order()) {
    if (option == file_option) {
      out.inputs.push_back({files[taken[option]++], {}});
    } else if (option == named_option) {
      const std::string& text = file_options[taken[option]++];
      std::size_t equals = text.find('=');
      std::string id = text.substr(0, equals == std::string::npos ? 0 : equals);
      if (equals == std::string::npos || !is_station_id(id) || equals + 1 == text.size()) {
        message = "--file " + text + ": expected ID=PATH, ID of 4 to 7 letters and digits";
        return command_line_outcome::usage_error;
      }
      out.inputs.push_back({text.substr(equals + 1), upper_station_id(id)});
    }
  }
  if (out.inputs.empty()) {
    message = "no input files: name NDBC files or directories (or --file ID=PATH)";
    return command_line_outcome::usage_error;
  }
  return command_line_outcome::run;
}

}  // namespace prepare
