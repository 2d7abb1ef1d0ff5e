// Process tests of quillmore-prepare: what it writes, what it reports and the
// status it ends with, for whole runs over small NDBC files of our own.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"

namespace fs = std::filesystem;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::run_options;
using testing_support::scratch_dir;
using testing_support::write_file;

namespace {

constexpr std::string_view realtime_header =
    "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS PTDY  TIDE\n"
    "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC  nmi  hPa    ft\n";
constexpr std::string_view yearly_header =
    "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS  TIDE\n"
    "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC   mi    ft\n";
constexpr std::string_view hourly_header =
    "#STN  YY   MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS PTDY  TIDE\n"
    "#txt  yr   mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC  nmi  hPa    ft\n";

// A station table in NDBC's layout, for stations of our own.
constexpr std::string_view station_table =
    "# STATION_ID | OWNER | TTYPE | HULL | NAME | PAYLOAD | LOCATION | TIMEZONE | FORECAST | NOTE\n"
    "# | | | | | | | | | \n"
    "41001|N|3-meter discus buoy|3DV10|Off the cape|AMPS|34.500 N 72.250 W (34&#176;30'0\" N 72&#176;15'0\" W)|E||\n"
    "41002|N|3-meter discus buoy|3DV11|South of the cape|AMPS|31.750 N 74.800 W (31&#176;45'0\" N 74&#176;48'0\" W)|E||\n"
    "51001|N|3-meter discus buoy|3DV12|Northwest of the islands|AMPS|23.400 N 162.100 W (23&#176;24'0\" N 162&#176;6'0\" W)|H||\n"
    "52200|U|Waverider|W|Near the date line|DW|13.350 N 179.900 E (13&#176;21'0\" N 179&#176;54'0\" E)|K||\n";

std::string prepare_program() { return QUILLMORE_PREPARE_BINARY; }

program_result prepare(const scratch_dir& dir, std::vector<std::string> arguments) {
  run_options options;
  options.program = prepare_program();
  options.arguments = std::move(arguments);
  return testing_support::run_program(dir.path(), options);
}

// Every file under a directory, by relative name, with its bytes.
std::map<std::string, std::string> snapshot(const std::string& directory) {
  std::map<std::string, std::string> files;
  if (!fs::exists(directory)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), directory).string()] = read_file(entry.path().string());
  return files;
}

std::string gzip(std::string_view bytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A realtime file of 41001, newest first: waves at :40 and :50 only.
constexpr std::string_view realtime_41001 =
    "2024 03 02 01 50 200  5.0  6.0   1.2     9   6.1 190 1012.0  10.1  11.2    MM   MM +0.4    MM\n"
    "2024 03 02 01 40 200  5.0  6.0   1.3    MM   6.0  MM 1012.1  10.1  11.2    MM   MM   MM    MM\n"
    "2024 03 02 01 30 210  5.5  6.5    MM    MM    MM  MM 1012.2  10.0  11.2    MM   MM   MM    MM\n"
    "2024 03 02 00 50 220  6.0  7.0   1.4    10   6.2 195 1012.5   9.9  11.1    MM   MM   MM    MM\n";

// The yearly file of 41001 for 2024, oldest first, with NDBC's sentinels; it
// gives 00:50 again, with another wave height, and 01:50 without waves.
constexpr std::string_view yearly_41001 =
    "2024 03 02 00 00 230  6.5  7.5  1.50 10.00  6.30 200 1013.0   9.8  11.0 999.0 99.0 99.00\n"
    "2024 03 02 00 50 220  6.0  7.0  1.45 10.00  6.20 195 1012.5   9.9  11.1 999.0 99.0 99.00\n"
    "2024 03 02 01 50 200  5.0  6.0 99.00 99.00 99.00 999 1012.0  10.1  11.2 999.0 99.0 99.00\n";

TEST(prepare_program, realtime_and_yearly_files_of_one_station_come_out_in_time_order_once_per_time) {
  scratch_dir dir;
  dir.write("41001.txt", std::string(realtime_header) + std::string(realtime_41001));
  dir.write("41001h2024.txt.gz", gzip(std::string(yearly_header) + std::string(yearly_41001)));
  dir.write("station_table.txt", station_table);
  program_result r = prepare(dir, {"--stations", "station_table.txt", "--out", "out", "41001.txt",
                                   "41001h2024.txt.gz"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("out/NDBC_Stations.txt"), "1\n41001 -72.250 34.500 41001_obs.txt\n");
  // 00:50 is in both files with waves: the yearly file's record wins. 01:50
  // has waves only in the realtime file, so that one wins there. 01:30 has
  // no wave value and is left out.
  EXPECT_EQ(dir.read("out/41001_obs.txt"),
            "41001 2024 03 02 00 00 230 6.5 7.5 1.50 10.00 6.30 200 1013.0 9.8 11.0 -999 -999 -999 -999 "
            "1.50 -999 10.00 6.30 200\n"
            "41001 2024 03 02 00 50 220 6.0 7.0 1.45 10.00 6.20 195 1012.5 9.9 11.1 -999 -999 -999 -999 "
            "1.45 -999 10.00 6.20 195\n"
            "41001 2024 03 02 01 40 200 5.0 6.0 1.3 -999 6.0 -999 1012.1 10.1 11.2 -999 -999 -999 -999 "
            "1.3 -999 -999 6.0 -999\n"
            "41001 2024 03 02 01 50 200 5.0 6.0 1.2 9 6.1 190 1012.0 10.1 11.2 -999 -999 +0.4 -999 "
            "1.2 -999 9 6.1 190\n");
  EXPECT_EQ(r.err, "REPORT");
  EXPECT_EQ(snapshot(dir.file("out")).size(), 2u);
}


// Files of one test: name and bytes.
using file_set = std::vector<std::pair<std::string, std::string>>;

std::string realtime(std::string_view lines) { return std::string(realtime_header) + std::string(lines); }
std::string yearly(std::string_view lines) { return std::string(yearly_header) + std::string(lines); }
std::string hourly(std::string_view lines) { return std::string(hourly_header) + std::string(lines); }

void write_all(const scratch_dir& dir, const file_set& files) {
  for (const auto& [name, bytes] : files) dir.write(name, bytes);
}

// The observation lines of the run's output for one station, without the id.
std::vector<std::string> times_written(const scratch_dir& dir, const std::string& station) {
  std::vector<std::string> times;
  std::string text = dir.read("out/" + station + "_obs.txt");
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    times.push_back(line.substr(station.size() + 1, 16));
    start = end + 1;
  }
  return times;
}

TEST(prepare_program, of_several_records_of_one_time_the_rules_keep_one) {
  const std::string wave_a = "2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n";
  const std::string wave_b = "2024 03 02 00 50 220 6.0 7.0 1.6 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n";
  const std::string no_wave = "2024 03 02 00 50 220 6.0 7.0 MM MM MM MM 1012.5 9.9 11.1 MM MM MM MM\n";
  const std::string yearly_wave =
      "2024 03 02 00 50 220 6.0 7.0 1.45 10.00 6.20 195 1012.5 9.9 11.1 999.0 99.0 99.00\n";
  const std::string yearly_none =
      "2024 03 02 00 50 220 6.0 7.0 99.00 99.00 99.00 999 1012.5 9.9 11.1 999.0 99.0 99.00\n";
  const std::string kept_a =
      "41001 2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 -999 -999 -999 -999 1.4 -999 10 6.2 195\n";
  const std::string kept_b =
      "41001 2024 03 02 00 50 220 6.0 7.0 1.6 10 6.2 195 1012.5 9.9 11.1 -999 -999 -999 -999 1.6 -999 10 6.2 195\n";
  const std::string kept_yearly =
      "41001 2024 03 02 00 50 220 6.0 7.0 1.45 10.00 6.20 195 1012.5 9.9 11.1 -999 -999 -999 -999 1.45 -999 "
      "10.00 6.20 195\n";
  struct test_case {
    const char* name;
    file_set files;
    std::vector<std::string> arguments;  // after --position and --out
    std::string written;
  };
  const test_case cases[] = {
      {"the first line of a file wins over a later one",
       {{"41001.txt", realtime(wave_a + wave_b)}}, {"41001.txt"}, kept_a},
      {"the file given first wins",
       {{"41001.txt", realtime(wave_b)}, {"a/41001.txt", realtime(wave_a)}}, {"a/41001.txt", "41001.txt"}, kept_a},
      {"a yearly file wins over a realtime file given first",
       {{"41001.txt", realtime(wave_a)}, {"41001h2024.txt", yearly(yearly_wave)}},
       {"41001.txt", "41001h2024.txt"}, kept_yearly},
      {"a record with a wave value wins over a yearly one without, with --keep-empty",
       {{"41001.txt", realtime(wave_b)}, {"41001h2024.txt", yearly(yearly_none)}},
       {"--keep-empty", "41001h2024.txt", "41001.txt"}, kept_b},
      {"a record with a wave value wins over a later one without, with --keep-empty",
       {{"41001.txt", realtime(no_wave + wave_a)}}, {"--keep-empty", "41001.txt"}, kept_a},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    fs::create_directory(dir.file("a"));
    write_all(dir, c.files);
    std::vector<std::string> arguments = {"--position", "41001,34.5,-72.25", "--out", "out"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    program_result r = prepare(dir, arguments);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(dir.read("out/41001_obs.txt"), c.written);
  }
}


// One wave record for each station of the station table, at one time.
file_set one_record_per_station() {
  const std::string line = "2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n";
  return {{"41001.txt", realtime(line)},
          {"41002.txt", realtime(line)},
          {"51001.txt", realtime(line)},
          {"52200.txt", realtime(line)},
          {"station_table.txt", std::string(station_table)}};
}

std::string catalogue_ids(const std::string& catalogue) {
  std::string ids;
  for (std::size_t start = catalogue.find('\n') + 1; start < catalogue.size();) {
    std::size_t end = catalogue.find('\n', start);
    if (!ids.empty()) ids += ' ';
    ids += catalogue.substr(start, catalogue.find(' ', start) - start);
    start = end + 1;
  }
  return ids;
}

TEST(prepare_program, station_and_box_filters_choose_the_catalogue) {
  struct test_case {
    std::vector<std::string> filters;
    std::string stations;
  };
  const test_case cases[] = {
      {{}, "41001 41002 51001 52200"},
      {{"--bbox", "-80,30,-70,35"}, "41001 41002"},
      {{"--bbox", "-72.25,34.5,-72.25,34.5"}, "41001"},  // edges belong to the box
      {{"--bbox", "179,10,-160,30"}, "51001 52200"},      // across 180 degrees
      {{"--bbox=-180,-90,180,90"}, "41001 41002 51001 52200"},
      {{"--station", "41002", "--station", "52200"}, "41002 52200"},
      {{"--station", "41002", "--bbox", "-80,30,-70,35"}, "41002"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.filters));
    scratch_dir dir;
    write_all(dir, one_record_per_station());
    std::vector<std::string> arguments = c.filters;
    for (const char* a : {"--stations", "station_table.txt", "--out", "out", "41001.txt", "41002.txt",
                          "51001.txt", "52200.txt"})
      arguments.push_back(a);
    program_result r = prepare(dir, arguments);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(catalogue_ids(dir.read("out/NDBC_Stations.txt")), c.stations);
  }
  scratch_dir dir;
  write_all(dir, one_record_per_station());
  program_result r = prepare(dir, {"--stations", "station_table.txt", "--out", "out", "."});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir.read("out/NDBC_Stations.txt"),
            "4\n"
            "41001 -72.250 34.500 41001_obs.txt\n"
            "41002 -74.800 31.750 41002_obs.txt\n"
            "51001 -162.100 23.400 51001_obs.txt\n"
            "52200 179.900 13.350 52200_obs.txt\n");
}

TEST(prepare_program, the_window_keeps_records_from_its_start_to_its_end_inclusive) {
  struct test_case {
    std::vector<std::string> window;
    std::vector<std::string> times;
  };
  const test_case cases[] = {
      {{"--from", "2024-03-02", "--to", "2024-03-02"}, {"2024 03 02 00 00", "2024 03 02 23 50"}},
      {{"--to", "2024-03-02T00:00"}, {"2024 03 01 23 50", "2024 03 02 00 00"}},
      {{"--from", "2024-03-02T23:50"}, {"2024 03 02 23 50", "2024 03 03 00 00"}},
      {{"--from", "2024-03-01T23:51", "--to", "2024-03-02T23:49"}, {"2024 03 02 00 00"}},
  };
  const std::string file = realtime(
      "2024 03 03 00 00 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n"
      "2024 03 02 23 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n"
      "2024 03 02 00 00 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n"
      "2024 03 01 23 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n");
  for (const test_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.window));
    scratch_dir dir;
    dir.write("41001.txt", file);
    std::vector<std::string> arguments = c.window;
    for (const char* a : {"--position", "41001,34.5,-72.25", "--out", "out", "41001.txt"}) arguments.push_back(a);
    program_result r = prepare(dir, arguments);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(times_written(dir, "41001"), c.times);
  }
}

}  // namespace
