// quillmore-prepare --convert --netcdf as a process: the four netCDF files
// hold, station by station, the times and values of the IMEDS text files
// beside them (read here with a parser of the test's own), they are
// committed and listed with the other files, and a later run that reads the
// output directory as input passes them over.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imeds/netcdf.hpp"
#include "support/ndbc_headers.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"

namespace fs = std::filesystem;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::run_options;
using testing_support::scratch_dir;

namespace {

using testing_support::realtime_header;

// Three stations, newest record first as NDBC writes them, with missing
// values (MM) in every wave column somewhere, a record across a year's end
// and positions on both sides of the equator and of Greenwich.
const std::map<std::string, std::string> inputs = {
    {"in/41001.txt",
     "2024 03 02 01 50 200 5.0 6.0 1.2 9 6.1 190 1012.0 10.1 11.2 MM MM MM MM\n"
     "2024 03 02 01 40 200 5.0 6.0 1.3 MM 6.0 MM 1012.1 10.1 11.2 MM MM MM MM\n"
     "2024 03 02 00 50 220 6.0 7.0 1.45 10.53 6.25 359 1012.5 9.9 11.1 MM MM MM MM\n"},
    {"in/51001.txt",
     "2024 01 01 00 10 200 5.0 6.0 MM 12 7.5 10 1012.0 10.1 11.2 MM MM MM MM\n"
     "2023 12 31 23 50 200 5.0 6.0 4.75 12.5 MM 0 1012.0 10.1 11.2 MM MM MM MM\n"},
    {"in/WRAW1.txt", "2024 06 30 12 00 MM MM MM 0.02 3.1 2.9 MM MM MM MM MM MM MM MM\n"},
};

const std::vector<std::string> positions = {"--position", "41001,34.5,-72.25",
                                            "--position", "51001,-23.4,162.1",
                                            "--position", "WRAW1,48.0,0.5"};

program_result prepare(const scratch_dir& dir, const std::vector<std::string>& arguments) {
  run_options options;
  options.program = QUILLMORE_PREPARE_BINARY;
  options.arguments = positions;
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  // The page shows the run's time: fixed, so that two runs' sets compare.
  options.environment.emplace_back("QUILLMORE_PREPARE_NOW", "2026-01-02T03:04");
  return testing_support::run_program(dir.path(), options);
}

void write_inputs(const scratch_dir& dir) {
  fs::create_directories(dir.file("in"));
  for (const auto& [name, lines] : inputs) dir.write(name, std::string(realtime_header) + lines);
}

std::map<std::string, std::string> snapshot(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    if (entry.is_regular_file() && entry.path().filename() != ".quillmore.lock")
      files[fs::relative(entry.path(), directory).string()] = read_file(entry.path().string());
  return files;
}

struct station_text {
  std::string name;
  double latitude = 0, longitude = 0;
  std::vector<imeds::sample> samples;
};

// An IMEDS text file as the converter writes it: three header lines, then
// for each station "NAME LAT LON" and its lines "Y M D h m s VALUE".
std::vector<station_text> parse_imeds(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(lines, line);
  std::vector<station_text> stations;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first.empty()) continue;
    if (first.find_first_not_of("0123456789") != std::string::npos) {
      station_text s;
      s.name = first;
      fields >> s.latitude >> s.longitude;
      stations.push_back(s);
      continue;
    }
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string value;
    fields >> month >> day >> hour >> minute >> second >> value;
    using namespace std::chrono;
    const sys_days date = year{std::atoi(first.c_str())} / month / day;
    const std::int64_t time =
        date.time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second;
    EXPECT_FALSE(stations.empty()) << line;
    if (!stations.empty())
      stations.back().samples.push_back({time, std::strtod(value.c_str(), nullptr)});
  }
  return stations;
}

TEST(prepare_netcdf, the_four_netcdf_files_hold_what_the_imeds_files_hold) {
  scratch_dir dir;
  write_inputs(dir);
  program_result r = prepare(dir, {"--out", "out", "--convert", "--netcdf", "in"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "quillmore-prepare: converted 3 stations; their lines are in out/convert.log\n");
  EXPECT_EQ(read_file(dir.file("out/.quillmore.manifest")),
            "41001_obs.txt\n51001_obs.txt\nNDBC_Stations.txt\nWRAW1_obs.txt\nconvert.log\n"
            "dir_NDBC.IMEDS\ndir_NDBC.nc\nhs_NDBC.IMEDS\nhs_NDBC.nc\nqc.csv\nreport.html\n"
            "tm_NDBC.IMEDS\ntm_NDBC.nc\ntp_NDBC.IMEDS\ntp_NDBC.nc\n");
  for (const char* quantity : {"dir", "hs", "tp", "tm"}) {
    SCOPED_TRACE(quantity);
    const std::string name = dir.file(std::string("out/") + quantity + "_NDBC");
    const std::vector<station_text> text = parse_imeds(read_file(name + ".IMEDS"));
    ASSERT_EQ(text.size(), 3u);
    const imeds::netcdf_index index = imeds::index_netcdf_file(name + ".nc");
    ASSERT_EQ(index.stations.size(), text.size());
    std::size_t samples = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      SCOPED_TRACE(text[i].name);
      EXPECT_EQ(index.stations[i].name, text[i].name);
      EXPECT_EQ(index.stations[i].latitude, text[i].latitude);
      EXPECT_EQ(index.stations[i].longitude, text[i].longitude);
      std::vector<imeds::sample> read;
      imeds::read_netcdf_station(index, index.stations[i], read);
      ASSERT_EQ(read.size(), text[i].samples.size());
      for (std::size_t k = 0; k < read.size(); ++k) {
        EXPECT_EQ(read[k].time, text[i].samples[k].time) << k;
        EXPECT_EQ(read[k].value, text[i].samples[k].value) << k;
      }
      samples += read.size();
    }
    EXPECT_EQ(samples, 6u);
  }

  // The output directory as the next run's input: its files, the netCDF ones
  // and convert.log among them, are passed over, and the same set comes out
  // (but for the page, which shows the command line).
  auto first = snapshot(dir.file("out"));
  program_result again = prepare(dir, {"--out", "out", "--convert", "--netcdf", "out", "in"});
  ASSERT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(again.err, "quillmore-prepare: warning: no NDBC files found in out\n" + r.err);
  auto second = snapshot(dir.file("out"));
  first.erase("report.html");
  second.erase("report.html");
  EXPECT_EQ(second, first);

  // Without --netcdf the next run removes them.
  program_result text_only = prepare(dir, {"--out", "out", "--convert", "in"});
  ASSERT_EQ(text_only.exit_status, 0) << text_only.err;
  for (const char* quantity : {"dir", "hs", "tp", "tm"})
    EXPECT_FALSE(fs::exists(dir.file(std::string("out/") + quantity + "_NDBC.nc")));
}

TEST(prepare_netcdf, netcdf_without_convert_is_a_usage_error) {
  scratch_dir dir;
  write_inputs(dir);
  const auto before = snapshot(dir.path());
  program_result r = prepare(dir, {"--out", "out", "--netcdf", "in"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "quillmore-prepare: --netcdf goes with --convert\n"
            "Run 'quillmore-prepare --help' for the options.\n");
  EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace
