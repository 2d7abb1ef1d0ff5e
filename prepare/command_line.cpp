// prepare/command_line.cpp
//
// The preparer's options, declared once; CLI11 parses them and writes --help
// from the same table.
#include <CLI/CLI.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "download/http_fetch.hpp"
#include "download/ndbc_addresses.hpp"
#include "imeds/netcdf.hpp"
#include "prepare/settings.hpp"

namespace prepare {

using ndbc::box;
using ndbc::current_time;
using ndbc::is_digit;
using ndbc::is_station_id;
using ndbc::parse_degrees;
using ndbc::parse_position_option;
using ndbc::parse_time;
using ndbc::position;
using ndbc::time_text;
using ndbc::upper_station_id;

namespace {

// Becomes the CLI11 description, the text that --help prints before the option list.
constexpr const char* description =
    "Reads NDBC standard meteorological files (realtime2, hourly2, yearly files of every era,\n"
    "monthly files; plain or gzip) and writes, in the output directory, the station catalogue\n"
    "NDBC_Stations.txt and one observation file per station (<ID>_obs.txt) for quillmore.\n"
    "Every line is checked. Records come out in time order, one per time, missing values as "
    "-999.\n";

// Printed after the option list; parse_command_line adds a paragraph to it when
// download::http_available() is false.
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
    "records needs a position; with --bbox one without is left out with a warning.\n"
    "\n"
    "Where several records give one station and time: one with a wave value wins over one\n"
    "without, then one from a yearly-layout file (yearly, monthly, current month) over realtime\n"
    "and hourly ones, then the file given first, then the first line in it. Under --qc standard\n"
    "and strict a zero-filled record (WVHT, DPD and APD all 0) counts as one without waves.\n"
    "\n"
    "Quality control (--qc): zero fill and values outside physical ranges are masked (written\n"
    "as -999), spikes and stuck values flagged (strict masks them too; off keeps every value);\n"
    "every value caught is listed in DIR/qc.csv. DIR/report.html shows the run: open it in a\n"
    "browser.\n"
    "\n"
    "--download fetches, for the stations of --station or of --bbox (over the positions) and\n"
    "the window from --from to --to (default: now), the yearly files, the finished months of\n"
    "the current year, the current month and the realtime file of the last 45 days, as NDBC's\n"
    "data folder names them, into the cache, and reads them before any FILE. Yearly and\n"
    "monthly files are kept for good, the others for an hour; a file the server does not have\n"
    "(404) is remembered for a day.\n"
    "\n"
    "Exit status:\n"
    "  0  prepared (and, with --convert, converted)\n"
    "  1  the system refused storage\n"
    "  2  a usage error, bad input, no station left after the filters, or a file that could not\n"
    "     be read or written; the output directory is left as it was\n"
    "  3  --download: a file needed could not be had (and no --keep-going); nothing prepared\n"
    "  with --convert, after a successful preparation: the status of the conversion\n"
    "  (0, 1, 2 or 4, as quillmore gives them); the output directory is then left as it was\n"
    "  130, 143  stopped by SIGINT (Ctrl-C) or SIGTERM; the output directory is left as it was,\n"
    "     or holds the whole new set when the stop came during its commit\n";

}  // namespace

namespace {

// Accepts only plain decimal digits, at most six of them, so the running value stays at or below
// 999999 and cannot overflow an int. A sign, a space or an empty text is refused, and `out` is
// left untouched on any failure, so the caller's default survives. Example: "86400" with low 1 and
// high 86400 gives 86400, and "86401" is refused by the range check.
bool parse_count(const std::string& text, int low, int high, int& out) {
  if (text.empty() || text.size() > 6) return false;
  int value = 0;
  for (char c : text) {
    if (!is_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  // The range is checked only after every digit has been read, so "007" counts as 7.
  if (value < low || value > high) return false;
  out = value;
  return true;
}

// Needs exactly four comma-separated pieces: the test below demands a comma after each of the
// first three and none after the last. "10,20,30" fails at the third piece and "1,2,3,4,5" at the
// fourth. parse_degrees gets 180 for the even pieces (west, east) and 90 for the odd ones (south,
// north).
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
  // The only check between edges: west may exceed east, which the help describes as crossing 180.
  // `out` is already filled when this returns false.
  return out.south <= out.north;
}

// Runs only with --download, after the general parse has set out.now, out.from and the other
// fields. An empty string means the option was not given, and the field's existing value stays.
// The first problem found ends the check with usage_error and a message.
command_line_outcome download_settings(settings& out, std::string address,
                                       const std::string& timeout, const std::string& retries,
                                       const std::string& jobs, const std::string& max_size,
                                       const std::string& station_list, const std::string& from,
                                       bool stations_chosen, std::string& message) {
  auto refuse = [&](std::string text) {
    message = std::move(text);
    return command_line_outcome::usage_error;
  };
  // With --offline even a build without HTTP passes, since only the cache is read.
  if (!download::http_available() && !out.offline)
    return refuse(
        "--download: this build of quillmore-prepare cannot download (it was made without an "
        "HTTP library); download NDBC's files by hand and name them, or read a cache with "
        "--offline");
  if (!stations_chosen) return refuse("--download needs the stations: --station ID or --bbox");
  // This refusal also guarantees that out.from was parsed before the comparison with out.now
  // below.
  if (from.empty()) return refuse("--download needs --from: the start of the window");
  if (!timeout.empty() && !parse_count(timeout, 1, 86400, out.timeout_seconds))
    return refuse("--timeout " + timeout + ": expected whole seconds, 1 to 86400");
  if (!retries.empty() && !parse_count(retries, 0, 20, out.retries))
    return refuse("--retries " + retries + ": expected 0 to 20");
  if (!jobs.empty() && !parse_count(jobs, 1, 32, out.jobs))
    return refuse("--jobs " + jobs + ": expected 1 to 32");
  // The default is 200 MB. The cast to 64 bits comes before the multiplication, since 100000 *
  // 1000000 = 10^11 would overflow an int.
  int megabytes = 200;
  if (!max_size.empty() && !parse_count(max_size, 1, 100000, megabytes))
    return refuse("--max-file-size " + max_size + ": expected whole megabytes, 1 to 100000");
  out.max_file_bytes = static_cast<std::uint64_t>(megabytes) * 1'000'000;
  if (out.refresh && out.offline) return refuse("--refresh and --offline go against each other");

  // Without --station-list, the table is fetched only when no --stations file was given, and the
  // active list only then and with --bbox. The "active" and "none" branches leave the flags they
  // do not mention as they were.
  if (station_list.empty()) {
    // No single list places every station: the table keeps retired ones,
    // activestations.xml has new ones. A box needs both.
    out.fetch_station_table = out.station_tables.empty();
    out.fetch_active_stations = out.station_tables.empty() && out.has_box;
  } else if (station_list == "table" || station_list == "both") {
    out.fetch_station_table = true;
    out.fetch_active_stations = station_list == "both";
  } else if (station_list == "active") {
    out.fetch_active_stations = true;
  } else if (station_list != "none") {
    return refuse("--station-list " + station_list + ": expected table, active, both or none");
  }

  if (address.empty()) address = download::ndbc_default_address;
  auto scheme_is = [&](std::string_view scheme) {
    if (address.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) return false;
    return true;
  };
  if (!scheme_is("http://") && !scheme_is("https://"))
    return refuse("--ndbc-url " + address + ": expected an http or https address such as " +
                  std::string(download::ndbc_default_address));
  if (address.back() != '/') address += '/';
  out.ndbc_address = address;

  // XDG_CACHE_HOME is used only when it is an absolute path. Otherwise a non-empty HOME gives
  // HOME/.cache/quillmore, and with neither the run is refused.
  if (out.cache_dir.empty()) {
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (cache_home != nullptr && cache_home[0] == '/')
      out.cache_dir = std::string(cache_home) + "/quillmore";
    else if (home != nullptr && home[0] != '\0')
      out.cache_dir = std::string(home) + "/.cache/quillmore";
    else
      return refuse(
          "--download: no cache folder (neither XDG_CACHE_HOME nor HOME is set): give "
          "--cache DIR");
  }

  // An empty value counts as unset. Otherwise it must be 0 to 600000 milliseconds, and it is
  // written to out.retry_delay_ms.
  const char* delay = std::getenv(retry_delay_variable);
  if (delay != nullptr && delay[0] != '\0' && !parse_count(delay, 0, 600000, out.retry_delay_ms))
    return refuse(std::string(retry_delay_variable) + "=" + delay +
                  ": expected milliseconds, 0 to 600000");

  // out.now comes from the now variable or the clock, set in parse_command_line before this call.
  if (out.from > out.now)
    return refuse("--from " + from + " is after now (" + time_text(out.now) +
                  "): there is nothing to download yet");
  // A missing --to becomes now, so every download window has an end.
  if (!out.has_to) {
    out.has_to = true;
    out.to = out.now;
  }
  return command_line_outcome::run;
}

}  // namespace

// Builds the option table, lets CLI11 parse, then checks and converts the raw strings into `out`.
// Returns done after --help or --version, usage_error with `message` set, or run. Each later check
// returns at its first problem, so `out` may be partly filled on usage_error.
command_line_outcome parse_command_line(int argc, const char* const* argv, settings& out,
                                        std::string& message) {
  CLI::App app{description, "quillmore-prepare"};
  // Sets the column width of the --help option list.
  app.get_formatter()->column_width(30);
  app.footer(std::string(footer) +
             (download::http_available()
                  ? ""
                  : "\nThis build cannot download: it was made without an HTTP library. "
                    "Download NDBC's\nfiles by hand and name them, or read a cache that "
                    "another build filled with\n--download --offline.\n"));
  app.set_version_flag("--version", std::string("quillmore-prepare ") + QUILLMORE_VERSION);

  // Raw strings held until CLI11 has finished; their parsing and checking follow the parse.
  std::vector<std::string> files, file_options, positions, stations;
  std::string from, to, bbox;
  // The empty type name prints no placeholder after FILE in --help.
  app.add_option("FILE", files, "NDBC files or directories of them")->type_name("");
  // allow_extra_args(false) lets each occurrence take one value, so a word after it is read as a
  // FILE.
  app.add_option("--stations,--positions", out.station_tables,
                 "station positions from NDBC's station_table.txt or activestations.xml")
      ->type_name("FILE")
      ->allow_extra_args(false);
  app.add_option("--position", positions,
                 "one station's position in degrees, latitude first (NDBC_Stations.txt gives "
                 "longitude first), S and W negative")
      ->type_name("ID,LAT,LON")
      ->allow_extra_args(false);
  app.add_option("--out", out.out_dir, "output directory, created if missing (required)")
      ->type_name("DIR");
  app.add_option("--from", from, "keep records from TIME on (UTC; YYYY-MM-DD or YYYY-MM-DDThh:mm)")
      ->type_name("TIME");
  app.add_option("--to", to, "keep records up to TIME (inclusive; a date means its whole day)")
      ->type_name("TIME");
  app.add_option("--station", stations, "keep only these stations")
      ->type_name("ID[,ID...]")
      ->allow_extra_args(false);
  app.add_option("--bbox", bbox,
                 "keep stations inside the box (edges included; WEST > EAST crosses 180)")
      ->type_name("WEST,SOUTH,EAST,NORTH");
  app.add_flag("--keep-empty", out.keep_empty, "keep records that have no wave value");
  app.add_flag("--skip-bad-lines", out.skip_bad_lines,
               "skip bad lines with a warning instead of stopping");
  app.add_flag("--convert", out.convert,
               "then convert in DIR as quillmore does (the four IMEDS files; the converter's "
               "lines go to DIR/convert.log)");
  app.add_flag("--netcdf", out.netcdf,
               imeds::netcdf_available()
                   ? "with --convert: each IMEDS file also in IMEDS netCDF (dir_NDBC.nc ...)"
                   : "not in this build: it was made without the netCDF library");
  // Left empty when --qc is absent; the checks after the parse then leave out.qc as it was.
  std::string qc;
  app.add_option("--qc", qc,
                 "quality control: standard (default; fill and impossible values masked, "
                 "spikes and stuck values flagged), strict (all masked) or off")
      ->type_name("MODE");
  // A callback, because the flag clears out.write_page instead of setting a bool.
  app.add_flag_callback(
      "--no-report", [&out] { out.write_page = false; },
      "write no report.html (and remove the one an earlier run left)");
  app.add_flag("--force", out.force,
               "replace a catalogue in DIR that quillmore-prepare did not write");
  app.add_flag("--recover", out.recover,
               "only finish a commit that an interrupted run left in DIR, and exit");
  app.add_option("--file", file_options, "read PATH as station ID's file, whatever its name")
      ->type_name("ID=PATH")
      ->allow_extra_args(false);

  std::string address, timeout, retries, jobs, station_list, max_size;
  app.add_flag("--download", out.download,
               download::http_available()
                   ? "download the stations' files for the window from NDBC (see below)"
                   : "not in this build: it cannot download (--download --offline reads a cache)");
  app.add_option("--ndbc-url", address,
                 "base address of NDBC's data, for a mirror (default " +
                     std::string(download::ndbc_default_address) + ")")
      ->type_name("URL");
  app.add_option("--cache", out.cache_dir,
                 "where downloads are kept (default $XDG_CACHE_HOME/quillmore, else "
                 "~/.cache/quillmore)")
      ->type_name("DIR");
  app.add_flag("--offline", out.offline, "download nothing: the cache only; what is missing fails");
  app.add_option("--timeout", timeout,
                 "give a request up when connecting takes SECONDS, or data come slower than "
                 "1024/SECONDS bytes a second for SECONDS (default 60)")
      ->type_name("SECONDS");
  app.add_option("--retries", retries,
                 "retry network errors and server errors (5xx) N times, waiting longer each "
                 "time (default 3)")
      ->type_name("N");
  app.add_option("--jobs", jobs, "downloads at a time (default 4)")->type_name("N");
  app.add_flag("--keep-going", out.keep_going,
               "prepare without the files that could not be downloaded (a warning each)");
  app.add_option("--station-list", station_list,
                 "NDBC's positions to download: table, active, both or none (default: table, "
                 "both with --bbox, none with --stations)")
      ->type_name("LIST");
  app.add_option("--max-file-size", max_size,
                 "give a file up when it grows past MB megabytes (10^6 bytes; default 200)")
      ->type_name("MB");
  app.add_flag("--refresh", out.refresh,
               "download every file the run needs again, whatever the cache holds");
  app.add_flag("--verbose", out.verbose,
               "list every file that is not on the server (by default one line per station)");

  // Help and version arrive as CLI11 exceptions: the text is printed to stdout and the outcome is
  // done, with nothing else checked. Any other parse error becomes the message.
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

  // Checked by hand after the parse, so --help and --version work without --out.
  if (out.out_dir.empty()) {
    message = "--out DIR is required";
    return command_line_outcome::usage_error;
  }
  // With --recover, every option given apart from --out and --recover is refused, positional FILE
  // included, since it too is an option of the app.
  if (out.recover) {
    for (const CLI::Option* option : app.get_options()) {
      if (option->count() != 0 && !option->check_name("--out") &&
          !option->check_name("--recover")) {
        message = "--recover takes --out DIR and nothing else";
        return command_line_outcome::usage_error;
      }
    }
    return command_line_outcome::run;
  }
  // Each download option is refused when it was given at all without --download, even with its
  // default value.
  if (!out.download) {
    for (const char* name :
         {"--ndbc-url", "--cache", "--offline", "--timeout", "--retries", "--jobs", "--keep-going",
          "--station-list", "--max-file-size", "--refresh", "--verbose"}) {
      if (app.get_option(name)->count() != 0) {
        message = std::string(name) + " goes with --download";
        return command_line_outcome::usage_error;
      }
    }
  }
  if (out.netcdf && !out.convert) {
    message = "--netcdf goes with --convert";
    return command_line_outcome::usage_error;
  }
  if (out.netcdf && !imeds::netcdf_available()) {
    message =
        "--netcdf: this build of quillmore-prepare cannot write netCDF (it was made without the "
        "netCDF library, QUILLMORE_NETCDF off); the IMEDS text files are written with --convert";
    return command_line_outcome::usage_error;
  }
  if (qc == "strict") {
    out.qc = qc_mode::strict;
  } else if (qc == "off") {
    out.qc = qc_mode::off;
  } else if (!qc.empty() && qc != "standard") {
    message = "--qc " + qc + ": expected standard, strict or off";
    return command_line_outcome::usage_error;
  }
  // parse_time gets false for --from and true for --to; the help says a --to date means its whole
  // day.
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
  // Compared only when both ends were given.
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
  // Each --station value may hold several comma-separated IDs: "44013,41002" adds two. An empty
  // piece, as in "44013,", fails is_station_id. Every ID is stored in the upper_station_id form.
  for (const std::string& list : stations) {
    std::size_t start = 0;
    for (;;) {
      std::size_t comma = list.find(',', start);
      std::string s = list.substr(start, comma == std::string::npos ? comma : comma - start);
      if (!is_station_id(s)) {
        message = "--station " + list + ": a station id has 4 to 7 letters and digits";
        return command_line_outcome::usage_error;
      }
      out.stations.push_back(upper_station_id(s));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // Each --position value is parsed into an ID and a position; `why` gives the reason for a
  // refusal.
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
  // The code takes one entry of parse_order per value. `taken` counts, per option, how many of its
  // values have been used so far, and that count indexes the matching vector. Example: "a.txt
  // --file 44013=b c.txt" gives the inputs a.txt, b for 44013, then c.txt.
  for (const CLI::Option* option : app.parse_order()) {
    if (option == file_option) {
      out.inputs.push_back({files[taken[option]++], {}});
    } else if (option == named_option) {
      const std::string& text = file_options[taken[option]++];
      std::size_t equals = text.find('=');
      // Without '=' the ID is empty, and the test below refuses it. An empty path, as in "44013=",
      // is refused as well.
      std::string id = text.substr(0, equals == std::string::npos ? 0 : equals);
      if (equals == std::string::npos || !is_station_id(id) || equals + 1 == text.size()) {
        message = "--file " + text + ": expected ID=PATH, ID of 4 to 7 letters and digits";
        return command_line_outcome::usage_error;
      }
      out.inputs.push_back({text.substr(equals + 1), upper_station_id(id)});
    }
  }
  // A non-empty now variable replaces the clock, for example to fix "now" for the download window.
  // An unparsable value is a usage error.
  const char* now = std::getenv(now_variable);
  if (now != nullptr && now[0] != '\0') {
    if (!parse_time(now, false, out.now)) {
      message =
          std::string(now_variable) + "=" + now + ": not a time (YYYY-MM-DD or YYYY-MM-DDThh:mm)";
      return command_line_outcome::usage_error;
    }
  } else {
    out.now = current_time();
  }
  out.command_line = "quillmore-prepare";
  // Each argument goes through shell_word before it is added to out.command_line.
  for (int i = 1; i < argc; ++i) out.command_line += " " + shell_word(argv[i]);
  // Download runs skip the empty-input check below, so they may name no FILE. The stations count
  // as chosen with --station or --bbox.
  if (out.download)
    return download_settings(out, address, timeout, retries, jobs, max_size, station_list, from,
                             !stations.empty() || out.has_box, message);
  if (out.inputs.empty()) {
    message = "no input files: name NDBC files or directories (or --file ID=PATH)";
    return command_line_outcome::usage_error;
  }
  return command_line_outcome::run;
}

}  // namespace prepare
