// Process tests of quillmore-prepare: what it writes, what it reports and the
// status it ends with, for whole runs over small NDBC files of our own.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/gzip.hpp"
#include "support/ndbc_headers.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"
#include "support/small_disk.hpp"

namespace fs = std::filesystem;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::run_options;
using testing_support::scratch_dir;
using testing_support::write_file;

namespace {

using testing_support::realtime_header;
// Header of a yearly history file: 18 columns and no station column. Its records mark missing
// values with sentinels such as 99.00, 999.0 and 999 rather than MM, and the expected outputs show
// these written as -999 like any MM.
constexpr std::string_view yearly_header =
    "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS  TIDE\n"
    "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC   mi    ft\n";
// Header of an hourly file, whose first column (STN) names the station of each line. This is how a
// file such as hour_00.txt can hold several stations even though its name gives none.
constexpr std::string_view hourly_header =
    "#STN  YY   MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS PTDY "
    " TIDE\n"
    "#txt  yr   mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC  nmi  hPa "
    "   ft\n";

// A station table in NDBC's layout, for stations of our own.
constexpr std::string_view station_table =
    "# STATION_ID | OWNER | TTYPE | HULL | NAME | PAYLOAD | LOCATION | TIMEZONE | FORECAST | NOTE\n"
    "# | | | | | | | | | \n"
    "41001|N|3-meter discus buoy|3DV10|Off the cape|AMPS|34.500 N 72.250 W (34&#176;30'0\" N "
    "72&#176;15'0\" W)|E||\n"
    "41002|N|3-meter discus buoy|3DV11|South of the cape|AMPS|31.750 N 74.800 W (31&#176;45'0\" N "
    "74&#176;48'0\" W)|E||\n"
    "51001|N|3-meter discus buoy|3DV12|Northwest of the islands|AMPS|23.400 N 162.100 W "
    "(23&#176;24'0\" N 162&#176;6'0\" W)|H||\n"
    "52200|U|Waverider|W|Near the date line|DW|13.350 N 179.900 E (13&#176;21'0\" N "
    "179&#176;54'0\" E)|K||\n";

// The path is a compile definition, so the tests start whichever prepare binary the build handed
// them.
std::string prepare_program() { return QUILLMORE_PREPARE_BINARY; }

// Runs the program with the scratch directory as its working directory, so relative names such as
// "out", "41001.txt" or "data,1" resolve inside it. No extra environment is set.
program_result prepare(const scratch_dir& dir, std::vector<std::string> arguments) {
  run_options options;
  options.program = prepare_program();
  options.arguments = std::move(arguments);
  return testing_support::run_program(dir.path(), options);
}

// Every file under a directory, by relative name, with its bytes; but for the
// output directory's lock file, which a run leaves in a directory it did not
// make (empty, and never part of the files it writes).
std::map<std::string, std::string> snapshot(const std::string& directory) {
  std::map<std::string, std::string> files;
  // A directory that does not exist gives an empty map instead of an error from the iterator.
  if (!fs::exists(directory)) return files;
  // Only regular files are recorded, so an empty folder left behind or removed (a staging folder,
  // say) never shows in a comparison. is_regular_file follows symlinks, so a link to a file is
  // recorded with its target's bytes. The lock file is passed over by file name at any depth.
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    if (entry.is_regular_file() && entry.path().filename() != ".quillmore.lock")
      files[fs::relative(entry.path(), directory).string()] = read_file(entry.path().string());
  return files;
}

using testing_support::gzip;

// A realtime file of 41001, newest first: waves at :40 and :50 only.
constexpr std::string_view realtime_41001 =
    "2024 03 02 01 50 200  5.0  6.0   1.2     9   6.1 190 1012.0  10.1  11.2    MM   MM +0.4    "
    "MM\n"
    "2024 03 02 01 40 200  5.0  6.0   1.3    MM   6.0  MM 1012.1  10.1  11.2    MM   MM   MM    "
    "MM\n"
    "2024 03 02 01 30 210  5.5  6.5    MM    MM    MM  MM 1012.2  10.0  11.2    MM   MM   MM    "
    "MM\n"
    "2024 03 02 00 50 220  6.0  7.0   1.4    10   6.2 195 1012.5   9.9  11.1    MM   MM   MM    "
    "MM\n";

// The yearly file of 41001 for 2024, oldest first, with NDBC's sentinels; it
// gives 00:50 again, with another wave height, and 01:50 without waves.
constexpr std::string_view yearly_41001 =
    "2024 03 02 00 00 230  6.5  7.5  1.50 10.00  6.30 200 1013.0   9.8  11.0 999.0 99.0 99.00\n"
    "2024 03 02 00 50 220  6.0  7.0  1.45 10.00  6.20 195 1012.5   9.9  11.1 999.0 99.0 99.00\n"
    "2024 03 02 01 50 200  5.0  6.0 99.00 99.00 99.00 999 1012.0  10.1  11.2 999.0 99.0 99.00\n";

// One station from two sources: four realtime records and three yearly records. Together they
// cover which record wins a shared time, which records are left out, and how the counts add up in
// the report.
TEST(prepare_program,
     realtime_and_yearly_files_of_one_station_come_out_in_time_order_once_per_time) {
  scratch_dir dir;
  // The realtime records run newest first, 01:50 down to 00:50. 01:30 has no wave value at all.
  dir.write("41001.txt", std::string(realtime_header) + std::string(realtime_41001));
  // Written gzip-compressed under NDBC's yearly name, so the station and year come from the name
  // alone.
  dir.write("41001h2024.txt.gz", gzip(std::string(yearly_header) + std::string(yearly_41001)));
  // The table places 41001 at 34.500 N 72.250 W. The catalogue gives it back longitude first, as
  // -72.250 34.500, keeping the table's three decimals.
  dir.write("station_table.txt", station_table);
  program_result r = prepare(
      dir, {"--stations", "station_table.txt", "--out", "out", "41001.txt", "41001h2024.txt.gz"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // Nothing goes to standard output; the per-station report and every message go to standard
  // error.
  EXPECT_EQ(r.out, "");
  // The catalogue is a count line, then one line per station: id, longitude, latitude, observation
  // file name.
  EXPECT_EQ(dir.read("out/NDBC_Stations.txt"), "1\n41001 -72.250 34.500 41001_obs.txt\n");
  // 00:50 is in both files with waves: the yearly file's record wins. 01:50
  // has waves only in the realtime file, so that one wins there. 01:30 has
  // no wave value and is left out.
  EXPECT_EQ(
      dir.read("out/41001_obs.txt"),
      "41001 2024 03 02 00 00 230 6.5 7.5 1.50 10.00 6.30 200 1013.0 9.8 11.0 -999 -999 -999 -999 "
      "1.50 -999 10.00 6.30 200\n"
      "41001 2024 03 02 00 50 220 6.0 7.0 1.45 10.00 6.20 195 1012.5 9.9 11.1 -999 -999 -999 -999 "
      "1.45 -999 10.00 6.20 195\n"
      "41001 2024 03 02 01 40 200 5.0 6.0 1.3 -999 6.0 -999 1012.1 10.1 11.2 -999 -999 -999 -999 "
      "1.3 -999 -999 6.0 -999\n"
      "41001 2024 03 02 01 50 200 5.0 6.0 1.2 9 6.1 190 1012.0 10.1 11.2 -999 -999 +0.4 -999 "
      "1.2 -999 9 6.1 190\n");
  // Worked numbers for 41001: read 7 = 4 realtime + 3 yearly. Written 4 = 00:00, 00:50, 01:40 and
  // 01:50. No-wave 2 = realtime 01:30 and yearly 01:50, whose wave fields are all sentinels. Dupl
  // 1 = realtime 00:50, which loses to the yearly one; differ 1 because its height (1.4) differs
  // from 1.45. So 7 = 4 + 2 + 1. No-tp and no-dir are 1 each, from the MM period and direction of
  // 01:40.
  EXPECT_EQ(
      r.err,
      "station  files       read    written    dupl  differ   no-wave    window    no-hs    no-tp  "
      "  no-tm   no-dir  zero-fill   range   spike   stuck  first             last\n"
      "41001        2          7          4       1       1         2         0        0        1  "
      "      0        1          0       0       0       0  2024-03-02 00:00  2024-03-02 01:50\n"
      "total        2          7          4       1       1         2         0        0        1  "
      "      0        1          0       0       0       0  2024-03-02 00:00  2024-03-02 01:50\n"
      "  dupl: dropped, another record has the same time (differ: with a wave value the record it "
      "lost to lacks or gives otherwise)\n"
      "  no-wave: left out, no wave value; window: left out by --from/--to; no-hs .. no-dir: "
      "written as -999, masked values included\n"
      "  zero-fill .. stuck: values each quality check caught (--qc; listed in qc.csv)\n"
      "quillmore-prepare: quality control (--qc standard): zero-fill masked 0 values, range masked "
      "0 values, spike flagged 0 values, stuck flagged 0 values\n"
      "quillmore-prepare: read 2 files (0.0 MB); wrote out with 1 station and out/report.html\n");
  // The manifest names the files the run wrote, one per line in name order. It does not name
  // itself.
  EXPECT_EQ(dir.read("out/.quillmore.manifest"),
            "41001_obs.txt\nNDBC_Stations.txt\nqc.csv\nreport.html\n");
  // Five files: the four in the manifest plus the manifest itself; the lock file is not counted by
  // snapshot.
  EXPECT_EQ(snapshot(dir.file("out")).size(), 5u);

  // --positions is another name for --stations: the same run again gives the same.
  const std::string catalogue = dir.read("out/NDBC_Stations.txt");
  // Both outputs are kept so the second run, through the other option name, can be compared byte
  // for byte.
  const std::string observations = dir.read("out/41001_obs.txt");
  program_result again = prepare(
      dir, {"--positions", "station_table.txt", "--out", "out", "41001.txt", "41001h2024.txt.gz"});
  EXPECT_EQ(again.exit_status, 0);
  // An identical report shows that the second run read and kept the same records, not just wrote
  // the same files.
  EXPECT_EQ(again.err, r.err);
  EXPECT_EQ(dir.read("out/NDBC_Stations.txt"), catalogue);
  EXPECT_EQ(dir.read("out/41001_obs.txt"), observations);
}

// Files of one test: name and bytes.
using file_set = std::vector<std::pair<std::string, std::string>>;

std::string realtime(std::string_view lines) {
  return std::string(realtime_header) + std::string(lines);
}
// Prepends the yearly header; the records given must use the 18-value yearly layout.
std::string yearly(std::string_view lines) {
  return std::string(yearly_header) + std::string(lines);
}
// Prepends the hourly header; each record given must start with its station id.
std::string hourly(std::string_view lines) {
  return std::string(hourly_header) + std::string(lines);
}

// Writes each named file into the scratch directory. An empty set writes nothing, which is how a
// case makes a named input missing.
void write_all(const scratch_dir& dir, const file_set& files) {
  for (const auto& [name, bytes] : files) {
    // Parent folders are made first, so names such as "data/44013.spec" or "prep/qc.csv" can be
    // written without creating their folder beforehand.
    fs::create_directories(fs::path(dir.file(name)).parent_path());
    dir.write(name, bytes);
  }
}

// The observation lines of the run's output for one station, without the id.
std::vector<std::string> times_written(const scratch_dir& dir, const std::string& station) {
  // Returns the 16-character time field of each line, e.g. "2024 03 02 00 50", in file order. An
  // empty file gives an empty list.
  std::vector<std::string> times;
  std::string text = dir.read("out/" + station + "_obs.txt");
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    // The time begins right after the id and its space, at offset 6 for "41001". "YYYY MM DD hh
    // mm" is exactly 16 characters.
    times.push_back(line.substr(station.size() + 1, 16));
    start = end + 1;
  }
  return times;
}

TEST(prepare_program, of_several_records_of_one_time_the_rules_keep_one) {
  // wave_a and wave_b differ only in wave height (1.4 against 1.6), so the written line shows
  // which record won.
  const std::string wave_a =
      "2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n";
  const std::string wave_b =
      "2024 03 02 00 50 220 6.0 7.0 1.6 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n";
  // Every wave field is MM here, and the pressure (1012.7) differs from the others, so this record
  // is plainly distinct if it is ever kept.
  const std::string no_wave =
      "2024 03 02 00 50 220 6.0 7.0 MM MM MM MM 1012.7 9.9 11.1 MM MM MM MM\n";
  // The same time in yearly layout with height 1.45 and the yearly file's two-decimal period
  // fields.
  const std::string yearly_wave =
      "2024 03 02 00 50 220 6.0 7.0 1.45 10.00 6.20 195 1012.5 9.9 11.1 999.0 99.0 99.00\n";
  // The yearly record for that time with only sentinels in its wave fields, i.e. no wave value.
  const std::string yearly_none =
      "2024 03 02 00 50 220 6.0 7.0 99.00 99.00 99.00 999 1012.5 9.9 11.1 999.0 99.0 99.00\n";
  // The written form: the id, the record's NDBC columns with MM as -999, and five more values that
  // repeat the height, periods and direction after a -999.
  const std::string kept_a =
      "41001 2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 -999 -999 -999 -999 1.4 "
      "-999 10 6.2 195\n";
  const std::string kept_b =
      "41001 2024 03 02 00 50 220 6.0 7.0 1.6 10 6.2 195 1012.5 9.9 11.1 -999 -999 -999 -999 1.6 "
      "-999 10 6.2 195\n";
  // The yearly record keeps its own text, e.g. "1.45" and "10.00", not a reformatted number.
  const std::string kept_yearly =
      "41001 2024 03 02 00 50 220 6.0 7.0 1.45 10.00 6.20 195 1012.5 9.9 11.1 -999 -999 -999 -999 "
      "1.45 -999 "
      "10.00 6.20 195\n";
  struct test_case {
    const char* name;
    file_set files;
    // Each case's arguments follow "--position 41001,34.5,-72.25 --out out", so no station table
    // is needed.
    std::vector<std::string> arguments;  // after --position and --out
    std::string written;
  };
  // Precedence shown by the cases: earlier line beats a later line in a file; file named first
  // beats a later one; a yearly file beats a realtime one whatever the order; and with
  // --keep-empty a record with a wave value beats one without, even a yearly one or an earlier
  // line.
  const test_case cases[] = {
      {"the first line of a file wins over a later one",
       {{"41001.txt", realtime(wave_a + wave_b)}},
       {"41001.txt"},
       kept_a},
      {"the file given first wins",
       {{"41001.txt", realtime(wave_b)}, {"a/41001.txt", realtime(wave_a)}},
       {"a/41001.txt", "41001.txt"},
       kept_a},
      {"a yearly file wins over a realtime file given first",
       {{"41001.txt", realtime(wave_a)}, {"41001h2024.txt", yearly(yearly_wave)}},
       {"41001.txt", "41001h2024.txt"},
       kept_yearly},
      {"a record with a wave value wins over a yearly one without, with --keep-empty",
       {{"41001.txt", realtime(wave_b)}, {"41001h2024.txt", yearly(yearly_none)}},
       {"--keep-empty", "41001h2024.txt", "41001.txt"},
       kept_b},
      {"a record with a wave value wins over a later one without, with --keep-empty",
       {{"41001.txt", realtime(no_wave + wave_a)}},
       {"--keep-empty", "41001.txt"},
       kept_a},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    // Made in every case, whether it is used or not.
    fs::create_directory(dir.file("a"));
    write_all(dir, c.files);
    std::vector<std::string> arguments = {"--position", "41001,34.5,-72.25", "--out", "out"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    program_result r = prepare(dir, arguments);
    // An assert rather than an expectation, so a failed run does not go on to read an observation
    // file that is not there.
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(dir.read("out/41001_obs.txt"), c.written);
  }
}

// One wave record for each station of the station table, at one time.
file_set one_record_per_station() {
  // One identical wave record for each of the four stations in the table, at 00:50 on 2 March.
  const std::string line =
      "2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n";
  // The station table travels with the data, so runs over "." find it beside the records.
  return {{"41001.txt", realtime(line)},
          {"41002.txt", realtime(line)},
          {"51001.txt", realtime(line)},
          {"52200.txt", realtime(line)},
          {"station_table.txt", std::string(station_table)}};
}

std::string catalogue_ids(const std::string& catalogue) {
  std::string ids;
  // Starts after the first newline, skipping the count line.
  for (std::size_t start = catalogue.find('\n') + 1; start < catalogue.size();) {
    std::size_t end = catalogue.find('\n', start);
    if (!ids.empty()) ids += ' ';
    // An id ends at the line's first space.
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
  // Boxes are WEST,SOUTH,EAST,NORTH. With -80,30,-70,35, 41001 (-72.25, 34.5) and 41002 (-74.8,
  // 31.75) fall inside; 51001 (-162.1) and 52200 (179.9) fall outside. With west 179 and east
  // -160, the box wraps past 180 and takes 52200 at 179.9 and 51001 at -162.1. --station and
  // --bbox together keep only stations that pass both.
  const test_case cases[] = {
      {{}, "41001 41002 51001 52200"},
      {{"--bbox", "-80,30,-70,35"}, "41001 41002"},
      {{"--bbox", "-72.25,34.5,-72.25,34.5"}, "41001"},  // edges belong to the box
      {{"--bbox", "179,10,-160,30"}, "51001 52200"},     // across 180 degrees
      {{"--bbox=-180,-90,180,90"}, "41001 41002 51001 52200"},
      {{"--station", "41002", "--station", "52200"}, "41002 52200"},
      {{"--station", "41002", "--bbox", "-80,30,-70,35"}, "41002"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.filters));
    scratch_dir dir;
    write_all(dir, one_record_per_station());
    std::vector<std::string> arguments = c.filters;
    // All four files are named one by one, so only the filters decide which stations reach the
    // catalogue.
    for (const char* a : {"--stations", "station_table.txt", "--out", "out", "41001.txt",
                          "41002.txt", "51001.txt", "52200.txt"})
      arguments.push_back(a);
    program_result r = prepare(dir, arguments);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(catalogue_ids(dir.read("out/NDBC_Stations.txt")), c.stations);
  }
  scratch_dir dir;
  write_all(dir, one_record_per_station());
  // A run over "." reads the whole folder. The station table in it, being the file given with
  // --stations, is not taken as an input; the bad-input case shows a stray station table is
  // refused otherwise.
  program_result r = prepare(dir, {"--stations", "station_table.txt", "--out", "out", "."});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Stations come out in id order. 52200, east of Greenwich, keeps a positive longitude.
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
  // Date-only --from means 00:00 and date-only --to takes that day's 23:50 record as well. Both
  // ends are inclusive, so 23:50 and 00:00 are kept when named exactly. A window from 23:51 to
  // 23:49 of the next day keeps only 00:00.
  const test_case cases[] = {
      {{"--from", "2024-03-02", "--to", "2024-03-02"}, {"2024 03 02 00 00", "2024 03 02 23 50"}},
      {{"--to", "2024-03-02T00:00"}, {"2024 03 01 23 50", "2024 03 02 00 00"}},
      {{"--from", "2024-03-02T23:50"}, {"2024 03 02 23 50", "2024 03 03 00 00"}},
      {{"--from", "2024-03-01T23:51", "--to", "2024-03-02T23:49"}, {"2024 03 02 00 00"}},
  };
  // Four records, newest first, two on either side of the midnight that starts 2 March, so each
  // edge of the window has a record just inside it and one just outside.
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
    for (const char* a : {"--position", "41001,34.5,-72.25", "--out", "out", "41001.txt"})
      arguments.push_back(a);
    program_result r = prepare(dir, arguments);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // Times come out oldest first, though the file lists them newest first.
    EXPECT_EQ(times_written(dir, "41001"), c.times);
  }
}

TEST(prepare_program,
     an_hourly_file_gives_the_station_of_every_line_and_its_records_join_the_stations_files) {
  // The per-station files include 41001.txt, whose 00:50 record has height 1.4.
  scratch_dir dir;
  write_all(dir, one_record_per_station());
  // Newest first within a station; 41001's 00:50 is in its realtime file too.
  dir.write(
      "hour_00.txt",
      hourly("41001 2024 03 02 00 50 220 6.0 7.0 1.5 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n"
             "41001 2024 03 02 00 40 220 6.0 7.0 1.3 MM MM MM 1012.5 9.9 11.1 MM MM MM MM\n"
             "51001 2024 03 02 00 50 100 2.0 3.0 MM MM MM MM 1015.0 24.0 25.0 MM MM MM MM\n"
             "52200 2024 03 02 00 30 100 2.0 3.0 0.8 12 7.0 310 1015.0 27.0 28.5 MM MM MM MM\n"
             "52200 2024 03 02 00 00 100 2.0 3.0 0.7 11 7.1 300 1015.1 27.0 28.5 MM MM MM MM\n"));
  // Only 41001 and 52200 are asked for, so 51001's line in the hourly file is dropped and not even
  // counted as read. The hourly file is named first, so its 00:50 record for 41001 wins over the
  // realtime one.
  program_result r = prepare(dir, {"--stations", "station_table.txt", "--out", "out", "--station",
                                   "41001", "--station", "52200", "hour_00.txt", "41001.txt"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir.read("out/NDBC_Stations.txt"),
            "2\n41001 -72.250 34.500 41001_obs.txt\n52200 179.900 13.350 52200_obs.txt\n");
  // 00:40 comes only from the hourly file and lacks period and direction, all -999. 00:50 shows
  // height 1.5 from the hourly file, not 1.4 from 41001.txt.
  EXPECT_EQ(dir.read("out/41001_obs.txt"),
            "41001 2024 03 02 00 40 220 6.0 7.0 1.3 -999 -999 -999 1012.5 9.9 11.1 -999 -999 -999 "
            "-999 1.3 -999 -999 -999 -999\n"
            "41001 2024 03 02 00 50 220 6.0 7.0 1.5 10 6.2 195 1012.5 9.9 11.1 -999 -999 -999 -999 "
            "1.5 -999 10 6.2 195\n");
  // 52200's two records are written oldest first.
  EXPECT_EQ(dir.read("out/52200_obs.txt"),
            "52200 2024 03 02 00 00 100 2.0 3.0 0.7 11 7.1 300 1015.1 27.0 28.5 -999 -999 -999 "
            "-999 0.7 -999 11 7.1 300\n"
            "52200 2024 03 02 00 30 100 2.0 3.0 0.8 12 7.0 310 1015.0 27.0 28.5 -999 -999 -999 "
            "-999 0.8 -999 12 7.0 310\n");
  // Totals: files 2 (hour_00.txt counts once across both stations); read 5 = 3 for 41001 + 2 for
  // 52200. 41001's dupl and differ are the realtime 00:50 record with its other height. Its no-tp,
  // no-tm and no-dir come from 00:40.
  EXPECT_EQ(
      r.err,
      "station  files       read    written    dupl  differ   no-wave    window    no-hs    no-tp  "
      "  no-tm   no-dir  zero-fill   range   spike   stuck  first             last\n"
      "41001        2          3          2       1       1         0         0        0        1  "
      "      1        1          0       0       0       0  2024-03-02 00:40  2024-03-02 00:50\n"
      "52200        1          2          2       0       0         0         0        0        0  "
      "      0        0          0       0       0       0  2024-03-02 00:00  2024-03-02 00:30\n"
      "total        2          5          4       1       1         0         0        0        1  "
      "      1        1          0       0       0       0  2024-03-02 00:00  2024-03-02 00:50\n"
      "  dupl: dropped, another record has the same time (differ: with a wave value the record it "
      "lost to lacks or gives otherwise)\n"
      "  no-wave: left out, no wave value; window: left out by --from/--to; no-hs .. no-dir: "
      "written as -999, masked values included\n"
      "  zero-fill .. stuck: values each quality check caught (--qc; listed in qc.csv)\n"
      "quillmore-prepare: quality control (--qc standard): zero-fill masked 0 values, range masked "
      "0 values, spike flagged 0 values, stuck flagged 0 values\n"
      "quillmore-prepare: read 2 files (0.0 MB); wrote out with 2 stations and out/report.html\n");
}

// Bad input: a message naming the file, line and text, status 2, and the
// output directory exactly as it was.
TEST(prepare_program, bad_input_stops_the_run_and_leaves_the_output_directory_as_it_was) {
  struct test_case {
    const char* name;
    file_set files;
    std::vector<std::string> arguments;  // after --out out
    std::string err;
  };
  // A valid realtime record; the bad cases add one faulty line after it or around it.
  const std::string good =
      "2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n";
  // Two valid records compressed; the three gzip cases cut, extend or damage these bytes.
  const std::string gz = gzip(realtime(good + good));
  const test_case cases[] = {
      {"a line one value short",
       {{"41001.txt",
         realtime(good +
                  "2024 03 02 00 40 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM\n")}},
       {"41001.txt"},
       "quillmore-prepare: 41001.txt:4: expected 19 values, found 18\n    2024 03 02 00 40 220 6.0 "
       "7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM\n"},
      {"a line one value long",
       {{"41001.txt",
         realtime(good +
                  "2024 03 02 00 40 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM 5\n")}},
       {"41001.txt"},
       "quillmore-prepare: 41001.txt:4: expected 19 values, found 20\n    2024 03 02 00 40 220 6.0 "
       "7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM 5\n"},
      {"a value that is not a number",
       {{"41001.txt",
         realtime(good +
                  "2024 03 02 00 40 220 6.0 7.0 1,4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n")}},
       {"41001.txt"},
       "quillmore-prepare: 41001.txt:4: WVHT: not a number (1,4)\n    2024 03 02 00 40 220 6.0 7.0 "
       "1,4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n"},
      {"the 30th of February",
       {{"41001.txt",
         realtime("2024 02 30 00 40 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n")}},
       {"41001.txt"},
       "quillmore-prepare: 41001.txt:3: impossible date or time 2024-02-30 00:40\n    2024 02 30 "
       "00 40 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n"},
      {"hour 24",
       {{"41001.txt",
         realtime("2024 02 03 24 00 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n")}},
       {"41001.txt"},
       "quillmore-prepare: 41001.txt:3: impossible date or time 2024-02-03 24:00\n    2024 02 03 "
       "24 00 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n"},
      {"a header of no known layout",
       {{"41001.txt", "#YY  MM DD hh mm WDIR WSPD GST  WVHT\n" + good}},
       {"41001.txt"},
       "quillmore-prepare: 41001.txt:1: header of no known layout\n    #YY  MM DD hh mm WDIR WSPD "
       "GST  WVHT\n"},
      {"a NUL byte",
       {{"41001.txt", realtime(good + std::string("2024 03 02 00 40 2\0 6.0", 23) + "\n")}},
       {"41001.txt"},
       "quillmore-prepare: 41001.txt:4: not a text file (a NUL byte)\n    2024 03 02 00 40 2\\x00 "
       "6.0\n"},
      {"a gzip file cut short",
       {{"41001.txt.gz", gz.substr(0, gz.size() - 9)}},
       {"41001.txt.gz"},
       "quillmore-prepare: 41001.txt.gz: truncated or corrupt gzip (the stream ends early)\n"},
      {"bytes after the last gzip member",
       {{"41001.txt.gz", gz + "junk"}},
       {"41001.txt.gz"},
       "quillmore-prepare: 41001.txt.gz: truncated or corrupt gzip (bytes after the last "
       "member)\n"},
      {"a damaged gzip file",
       {{"41001.txt.gz", gz.substr(0, 20) + std::string(8, '\x55') + gz.substr(28)}},
       {"41001.txt.gz"},
       "quillmore-prepare: 41001.txt.gz: truncated or corrupt gzip (invalid bit length repeat)\n"},
      {"a missing file",
       {},
       {"41001.txt"},
       "quillmore-prepare: cannot read 41001.txt: No such file or directory\n"},
      {"a name that gives no station",
       {{"my-buoy.txt", realtime(good)}},
       {"my-buoy.txt"},
       "quillmore-prepare: 1 file cannot be placed (NDBC names its standard meteorological files "
       "44013.txt, 44013h2012.txt.gz, 4401312024.txt.gz, hour_15.txt):\n"
       "  my-buoy.txt: not an NDBC file name; name it with --file ID=my-buoy.txt\n"},
      {"a folder of files that are no standard meteorological files, all named at once",
       {{"data/station_table.txt", std::string(station_table)},
        {"data/44013.spec", "#YY  MM DD hh mm\n"},
        {"data/46097h201908qc.txt", realtime(good)},
        {"data/it's mine.txt", realtime(good)},
        {"data/41001.txt", realtime(good)}},
       {"--position", "41001,34.5,-72.25", "data"},
       "quillmore-prepare: 4 files cannot be placed (NDBC names its standard meteorological files "
       "44013.txt, 44013h2012.txt.gz, 4401312024.txt.gz, hour_15.txt):\n"
       "  data/44013.spec: NDBC spectral wave data, not standard meteorological\n"
       "  data/46097h201908qc.txt: not an NDBC file name; name it with --file "
       "46097=data/46097h201908qc.txt\n"
       "  data/it's mine.txt: not an NDBC file name; name it with --file 'ID=data/it'\\''s "
       "mine.txt'\n"
       "  data/station_table.txt: a station list; give it with --stations\n"},
      {"a station id named as a file",
       {{"41001.txt", realtime(good)}},
       {"--position", "41001,34.5,-72.25", "--station", "41001", "41001.txt", "44013"},
       "quillmore-prepare: cannot read 44013: No such file or directory; did you mean --station "
       "41001,44013?\n"},
      {"a folder with no NDBC file in it",
       {{"prep/NDBC_Stations.txt", "0\n"}, {"prep/qc.csv", "station\n"}},
       {"prep"},
       "quillmore-prepare: no NDBC files found in prep\n"},
      {"a realtime file named as an hourly one",
       {{"hour_01.txt", realtime(good)}},
       {"hour_01.txt"},
       "quillmore-prepare: hour_01.txt: a realtime2 file has no station column, and its name gives "
       "no station: name it as NDBC does (44013.txt, 44013h2012.txt.gz) or give it with --file "
       "ID=PATH\n"},
      {"stations without a position",
       {{"41001.txt", realtime(good)},
        {"46001.txt", realtime(good)},
        {"46002.txt", realtime(good)}},
       {"--position", "41001,34.5,-72.25", "46002.txt", "41001.txt", "46001.txt"},
       "quillmore-prepare: no position for 2 stations: 46001 46002\n"
       "  give NDBC's station table or activestations.xml with --stations FILE, or each position "
       "with --position ID,LAT,LON (latitude first):\n"
       "  --position 46001,LAT,LON\n"
       "  --position 46002,LAT,LON\n"},
      {"no station left after the filters",
       {{"41001.txt", realtime(good)}},
       {"--position", "41001,34.5,-72.25", "--from", "2025-01-01", "41001.txt"},
       "quillmore-prepare: no station has records left after the filters: --from 2025-01-01 00:00 "
       "(and records without a wave value are left out)\n"},
      {"an unreadable station table",
       {{"41001.txt", realtime(good)}},
       {"--stations", "nowhere.txt", "41001.txt"},
       "quillmore-prepare: --stations: cannot open nowhere.txt: No such file or directory\n"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_all(dir, c.files);
    // Every case starts from the set an earlier run would leave: catalogue, one observation file
    // and a manifest naming both.
    fs::create_directory(dir.file("out"));
    // The set an earlier run left, with its manifest.
    dir.write("out/NDBC_Stations.txt", "1\n41001 -72.25 34.5 41001_obs.txt\n");
    dir.write("out/41001_obs.txt", "old records\n");
    dir.write("out/.quillmore.manifest", "41001_obs.txt\nNDBC_Stations.txt\n");
    // Taken over the whole scratch directory; the lock file is ignored, so a failed run may leave
    // that and nothing else.
    const auto before = snapshot(dir.path());
    std::vector<std::string> arguments = {"--out", "out"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    program_result r = prepare(dir, arguments);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // The inputs and the earlier set must be byte for byte as they were, whichever check stopped
    // the run.
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

TEST(prepare_program, an_output_directory_that_cannot_be_had_stops_the_run_before_reading) {
  struct test_case {
    const char* out;
    std::string err;
  };
  // A plain file named as --out is refused as not a directory. A path below a plain file, or below
  // a folder that does not exist, fails when the output directory is made, with the system's
  // message. The missing/out case shows only the last part of the path is created.
  const test_case cases[] = {
      {"notes.txt", "quillmore-prepare: --out notes.txt: not a directory\n"},
      {"notes.txt/out",
       "quillmore-prepare: cannot create the output directory notes.txt/out: Not a directory\n"},
      {"missing/out",
       "quillmore-prepare: cannot create the output directory missing/out: No such file or "
       "directory\n"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.out);
    scratch_dir dir;
    dir.write("41001.txt", realtime("2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 "
                                    "MM MM MM MM\n"));
    dir.write("notes.txt", "the user's own\n");
    const auto before = snapshot(dir.path());
    program_result r =
        prepare(dir, {"--position", "41001,34.5,-72.25", "--out", c.out, "41001.txt"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, c.err);
    // notes.txt keeps its bytes, and no out folder appears anywhere.
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

TEST(prepare_program, a_failed_run_removes_the_output_directory_it_made) {
  scratch_dir dir;
  // 30 February is an impossible date, so reading fails and the run ends with status 2.
  dir.write("41001.txt",
            realtime("2024 02 30 00 40 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n"));
  program_result r =
      prepare(dir, {"--position", "41001,34.5,-72.25", "--out", "new/out", "41001.txt"});
  EXPECT_EQ(r.exit_status, 2);
  // Afterwards nothing exists at new/out.
  EXPECT_FALSE(fs::exists(dir.file("new/out")));
}

TEST(prepare_program, usage_errors_print_a_message_and_write_nothing) {
  struct test_case {
    std::vector<std::string> arguments;
    std::string err;
  };
  // Each usage error is one line, then the pointer to --help. Bad times, reversed windows,
  // malformed boxes, out-of-range latitudes, bad ids and a bad --file all report the option
  // together with the text that was given.
  const test_case cases[] = {
      {{"--out", "out", "--bogus", "41001.txt"},
       "quillmore-prepare: The following argument was not expected: --bogus\nRun "
       "'quillmore-prepare --help' for the options.\n"},
      {{"41001.txt"},
       "quillmore-prepare: --out DIR is required\nRun 'quillmore-prepare --help' for the "
       "options.\n"},
      {{"--out", "out"},
       "quillmore-prepare: no input files: name NDBC files or directories (or --file ID=PATH)\nRun "
       "'quillmore-prepare --help' for the options.\n"},
      {{"--out", "out", "41001.txt", "--from"},
       "quillmore-prepare: --from: 1 required TIME missing\nRun 'quillmore-prepare --help' for the "
       "options.\n"},
      {{"--out", "out", "--from", "2024-02-30", "41001.txt"},
       "quillmore-prepare: --from 2024-02-30: not a time (YYYY-MM-DD or YYYY-MM-DDThh:mm)\nRun "
       "'quillmore-prepare --help' for the options.\n"},
      {{"--out", "out", "--to", "2024-03-01T24:00", "41001.txt"},
       "quillmore-prepare: --to 2024-03-01T24:00: not a time (YYYY-MM-DD or YYYY-MM-DDThh:mm)\nRun "
       "'quillmore-prepare --help' for the options.\n"},
      {{"--out", "out", "--from", "2024-03-02", "--to", "2024-03-01", "41001.txt"},
       "quillmore-prepare: --from 2024-03-02 is after --to 2024-03-01\nRun 'quillmore-prepare "
       "--help' for the options.\n"},
      {{"--out", "out", "--bbox", "-80,30,-70", "41001.txt"},
       "quillmore-prepare: --bbox -80,30,-70: expected WEST,SOUTH,EAST,NORTH in decimal degrees "
       "(longitudes within 180, latitudes within 90, SOUTH not above NORTH)\nRun "
       "'quillmore-prepare --help' for the options.\n"},
      {{"--out", "out", "--bbox", "-80,40,-70,30", "41001.txt"},
       "quillmore-prepare: --bbox -80,40,-70,30: expected WEST,SOUTH,EAST,NORTH in decimal degrees "
       "(longitudes within 180, latitudes within 90, SOUTH not above NORTH)\nRun "
       "'quillmore-prepare --help' for the options.\n"},
      {{"--out", "out", "--bbox", "-181,30,-70,40", "41001.txt"},
       "quillmore-prepare: --bbox -181,30,-70,40: expected WEST,SOUTH,EAST,NORTH in decimal "
       "degrees (longitudes within 180, latitudes within 90, SOUTH not above NORTH)\nRun "
       "'quillmore-prepare --help' for the options.\n"},
      {{"--out", "out", "--position", "41001,91,0", "41001.txt"},
       "quillmore-prepare: --position 41001,91,0: latitude '91' is not a decimal number from -90 "
       "to 90\nRun 'quillmore-prepare --help' for the options.\n"},
      {{"--out", "out", "--position", "41001,34.5", "41001.txt"},
       "quillmore-prepare: --position 41001,34.5: expected ID,LAT,LON (for example "
       "44013,42.346,-70.651), not '41001,34.5'\nRun 'quillmore-prepare --help' for the "
       "options.\n"},
      {{"--out", "out", "--station", "4100", "--station", "41-01", "41001.txt"},
       "quillmore-prepare: --station 41-01: a station id has 4 to 7 letters and digits\nRun "
       "'quillmore-prepare --help' for the options.\n"},
      {{"--out", "out", "--file", "41001.txt"},
       "quillmore-prepare: --file 41001.txt: expected ID=PATH, ID of 4 to 7 letters and "
       "digits\nRun 'quillmore-prepare --help' for the options.\n"},
      {{"--out", "out", "--keep-empty=maybe", "41001.txt"},
       "quillmore-prepare: Could not convert: --keep-empty = maybe\nRun 'quillmore-prepare --help' "
       "for the options.\n"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    scratch_dir dir;
    dir.write(
        "41001.txt",
        realtime("2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n"));
    program_result r = prepare(dir, c.arguments);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // A usage error is found before the output directory is made, so out never appears.
    EXPECT_FALSE(fs::exists(dir.file("out")));
  }
}

TEST(prepare_program, help_and_version_print_on_standard_output_and_exit_0) {
  for (const char* option : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(option);
    scratch_dir dir;
    program_result r = prepare(dir, {option});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    // QUILLMORE_VERSION is a string macro joined to the literals at compile time.
    if (std::string_view(option) == "--version")
      EXPECT_EQ(r.out, "quillmore-prepare " QUILLMORE_VERSION "\n");
    else
      EXPECT_EQ(r.out.substr(0, 40), "Reads NDBC standard meteorological files");
  }
}

TEST(prepare_program, convert_gives_what_the_converter_gives_in_the_output_directory) {
  scratch_dir dir;
  write_all(dir, one_record_per_station());
  // 41001 gets a yearly file as well, so one station draws on two files.
  dir.write("41001h2024.txt.gz", gzip(yearly(yearly_41001)));
  program_result r =
      prepare(dir, {"--stations", "station_table.txt", "--out", "out", "--convert", "."});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Everything the converting run left in out, convert.log and the IMEDS files included.
  auto prepared = snapshot(dir.file("out"));

  // The converter's lines are in convert.log, byte for byte; the terminal
  // has the count of stations, then the report that a run without --convert
  // gives.
  EXPECT_EQ(r.out, "");
  // The same inputs without --convert, in their own scratch directory, give the report that a
  // converting run should repeat after its own line.
  scratch_dir plain;
  write_all(plain, one_record_per_station());
  plain.write("41001h2024.txt.gz", gzip(yearly(yearly_41001)));
  program_result unconverted =
      prepare(plain, {"--stations", "station_table.txt", "--out", "out", "."});
  ASSERT_EQ(unconverted.exit_status, 0) << unconverted.err;
  // One line about the conversion goes first, then the unconverted run's report unchanged; the
  // converter's own output is not on the terminal.
  EXPECT_EQ(r.err, "quillmore-prepare: converted 4 stations; their lines are in out/convert.log\n" +
                       unconverted.err);

  // A fresh folder holding only the prepared files, the manifest included, with no IMEDS files or
  // convert.log.
  scratch_dir again;
  for (const auto& [name, bytes] : prepared)
    if (name.find("IMEDS") == std::string::npos && name != "convert.log") again.write(name, bytes);
  // run_program with no options is run in that folder; its standard output is compared with
  // convert.log.
  program_result converted = testing_support::run_program(again.path());
  ASSERT_EQ(converted.exit_status, 0) << converted.err;
  EXPECT_EQ(prepared.at("convert.log"), converted.out);
  prepared.erase("convert.log");
  // Without convert.log, the converting run's out must equal the copied files plus whatever the
  // program run there wrote.
  EXPECT_EQ(prepared, snapshot(again.path()));
  // 4 observation files; catalogue, qc.csv and report.html; 4 IMEDS files; the manifest: 12 in
  // all.
  EXPECT_EQ(prepared.size(),
            4u + 3u + 4u + 1u);  // observations, catalogue, qc.csv, page, IMEDS, manifest
}

TEST(prepare_program, a_directory_in_the_way_of_a_target_stops_the_commit_before_it_begins) {
  scratch_dir dir;
  write_all(dir, one_record_per_station());
  // A folder sits where the run must put an IMEDS file, so that target cannot be renamed into
  // place.
  fs::create_directories(dir.file("out/hs_NDBC.IMEDS"));
  const auto before = snapshot(dir.path());
  program_result r = prepare(dir, {"--stations", "station_table.txt", "--out", "out", "--convert",
                                   "--station", "41001", "41001.txt"});
  EXPECT_EQ(r.exit_status, 2);
  // The conversion itself went well; its lines went with the staging folder,
  // and there is no report, as nothing was written.
  EXPECT_EQ(r.err, "quillmore-prepare: cannot replace out/hs_NDBC.IMEDS: it is a directory\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(snapshot(dir.path()), before);
  // Listed directly, since snapshot ignores both the lock file and empty folders. Only the lock
  // file and the blocking folder may remain, so no staging folder is left behind.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.file("out")))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".quillmore.lock", "hs_NDBC.IMEDS"}));
}

TEST(prepare_program, a_directory_is_read_in_name_order_passing_over_what_the_programs_write) {
  scratch_dir dir;
  write_all(dir, one_record_per_station());
  dir.write("41001h2024.txt.gz", gzip(yearly(yearly_41001)));
  // Prepare and convert into the folder of the downloads, twice: the second
  // run reads the same inputs, not the first run's results.
  const std::vector<std::string> arguments = {"--stations", "station_table.txt", "--out",
                                              ".",          "--convert",         "."};
  program_result first = prepare(dir, arguments);
  ASSERT_EQ(first.exit_status, 0) << first.err;
  auto after_first = snapshot(dir.path());
  program_result second = prepare(dir, arguments);
  ASSERT_EQ(second.exit_status, 0) << second.err;
  // The same report shows that the second run read only the downloads, passing over the catalogue,
  // observation files, IMEDS files, qc.csv, report, manifest and convert.log that the first run
  // left there.
  EXPECT_EQ(second.err, first.err);
  // The second run leaves the folder with exactly the files the first one did.
  EXPECT_EQ(snapshot(dir.path()), after_first);
  EXPECT_EQ(dir.read("41001.txt"),
            realtime("2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n"));
}

TEST(prepare_program, old_files_of_the_manifest_and_temporary_files_go_and_other_files_stay) {
  scratch_dir dir;
  write_all(dir, one_record_per_station());
  program_result first = prepare(dir, {"--stations", "station_table.txt", "--out", "out",
                                       "--convert", "41001.txt", "41002.txt"});
  ASSERT_EQ(first.exit_status, 0) << first.err;
  // A temporary file with the prefix and .tmp suffix of the run's own temporaries; the expected
  // listing shows it removed.
  dir.write("out/.quillmore-prepare.41001_obs.txt.tmp", "left by a run that was killed\n");
  // Named like an observation file but not in the manifest, so it must stay.
  dir.write("out/46001_obs.txt", "the user's own, though named like ours\n");
  dir.write("out/notes.txt", "the user's own\n");
  // The second run writes 41001 alone and does not convert: 41002's file,
  // the IMEDS files and convert.log of the first run go, and the report
  // names them.
  program_result r = prepare(dir, {"--stations", "station_table.txt", "--out", "out", "41001.txt"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Removals are reported one per line after the summary, in name order.
  const std::string tail =
      "quillmore-prepare: read 1 file (0.0 MB); wrote out with 1 station and out/report.html\n"
      "quillmore-prepare: removed 41002_obs.txt (an earlier run wrote it; this one did not)\n"
      "quillmore-prepare: removed convert.log (an earlier run wrote it; this one did not)\n"
      "quillmore-prepare: removed dir_NDBC.IMEDS (an earlier run wrote it; this one did not)\n"
      "quillmore-prepare: removed hs_NDBC.IMEDS (an earlier run wrote it; this one did not)\n"
      "quillmore-prepare: removed tm_NDBC.IMEDS (an earlier run wrote it; this one did not)\n"
      "quillmore-prepare: removed tp_NDBC.IMEDS (an earlier run wrote it; this one did not)\n";
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : snapshot(dir.file("out"))) names.push_back(name);
  // ".quillmore.manifest" sorts first because '.' comes before digits. The user's two files
  // remain.
  EXPECT_EQ(names,
            (std::vector<std::string>{".quillmore.manifest", "41001_obs.txt", "46001_obs.txt",
                                      "NDBC_Stations.txt", "notes.txt", "qc.csv", "report.html"}));
  EXPECT_EQ(dir.read("out/.quillmore.manifest"),
            "41001_obs.txt\nNDBC_Stations.txt\nqc.csv\nreport.html\n");
}

TEST(prepare_program, an_input_file_is_never_replaced) {
  scratch_dir dir;
  write_all(dir, one_record_per_station());
  fs::create_directory(dir.file("out"));
  dir.write("out/41001_obs.txt",
            realtime("2024 03 02 00 40 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n"));
  const auto before = snapshot(dir.path());
  // The only input lies inside out under the name its output would take.
  program_result r = prepare(dir, {"--stations", "station_table.txt", "--out", "out", "--file",
                                   "41001=out/41001_obs.txt"});
  EXPECT_EQ(r.exit_status, 2);
  // The run refuses rather than overwrite its own input, and out is left as it was.
  EXPECT_EQ(r.err,
            "quillmore-prepare: out/41001_obs.txt is one of the input files; choose another --out "
            "directory\n");
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(prepare_program, skip_bad_lines_warns_about_the_first_few_and_counts_them_all) {
  scratch_dir dir;
  std::string lines;
  // Eight records at minutes 00 to 07, each with "x" as wave direction, which is not a number.
  for (int minute = 0; minute < 8; ++minute)
    lines += "2024 03 02 00 0" + std::to_string(minute) +
             " 220 6.0 7.0 1.4 10 6.2 x 1012.5 9.9 11.1 MM MM MM MM\n";
  // One valid record at 00:50, which is the only one written.
  lines += "2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n";
  dir.write("41001.txt", realtime(lines));
  program_result r = prepare(
      dir, {"--position", "41001,34.5,-72.25", "--skip-bad-lines", "--out", "out", "41001.txt"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(
      r.err,
      "quillmore-prepare: warning: 41001.txt:3: MWD: not a number (x) (line skipped)\n"
      "    2024 03 02 00 00 220 6.0 7.0 1.4 10 6.2 x 1012.5 9.9 11.1 MM MM MM MM\n"
      "quillmore-prepare: warning: 41001.txt:4: MWD: not a number (x) (line skipped)\n"
      "    2024 03 02 00 01 220 6.0 7.0 1.4 10 6.2 x 1012.5 9.9 11.1 MM MM MM MM\n"
      "quillmore-prepare: warning: 41001.txt:5: MWD: not a number (x) (line skipped)\n"
      "    2024 03 02 00 02 220 6.0 7.0 1.4 10 6.2 x 1012.5 9.9 11.1 MM MM MM MM\n"
      "quillmore-prepare: warning: 41001.txt:6: MWD: not a number (x) (line skipped)\n"
      "    2024 03 02 00 03 220 6.0 7.0 1.4 10 6.2 x 1012.5 9.9 11.1 MM MM MM MM\n"
      "quillmore-prepare: warning: 41001.txt:7: MWD: not a number (x) (line skipped)\n"
      "    2024 03 02 00 04 220 6.0 7.0 1.4 10 6.2 x 1012.5 9.9 11.1 MM MM MM MM\n"
      "quillmore-prepare: warning: 41001.txt: 8 bad lines skipped in all\n"
      "station  files       read    written    dupl  differ   no-wave    window    no-hs    no-tp  "
      "  no-tm   no-dir  zero-fill   range   spike   stuck  first             last\n"
      "41001        1          1          1       0       0         0         0        0        0  "
      "      0        0          0       0       0       0  2024-03-02 00:50  2024-03-02 00:50\n"
      "total        1          1          1       0       0         0         0        0        0  "
      "      0        0          0       0       0       0  2024-03-02 00:50  2024-03-02 00:50\n"
      "  dupl: dropped, another record has the same time (differ: with a wave value the record it "
      "lost to lacks or gives otherwise)\n"
      "  no-wave: left out, no wave value; window: left out by --from/--to; no-hs .. no-dir: "
      "written as -999, masked values included\n"
      "  zero-fill .. stuck: values each quality check caught (--qc; listed in qc.csv)\n"
      "quillmore-prepare: quality control (--qc standard): zero-fill masked 0 values, range masked "
      "0 values, spike flagged 0 values, stuck flagged 0 values\n"
      "quillmore-prepare: read 1 file (0.0 MB); wrote out with 1 station and out/report.html; "
      "skipped 8 bad lines\n");
  EXPECT_EQ(dir.read("out/41001_obs.txt"),
            "41001 2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 -999 -999 -999 -999 "
            "1.4 -999 10 6.2 195\n");
}

TEST(prepare_program, warnings_for_empty_and_headerless_files_and_values_outside_physical_ranges) {
  scratch_dir dir;
  // An empty file brings a warning but is still counted: total files is 2, while 41001's row shows
  // 1.
  dir.write("41001.txt", "");
  // No header, and only an hour after the date. The second record carries 31.0 m height, 0.00 and
  // 41.0 s periods and 361 direction, each outside its physical range.
  dir.write("41001h1999.txt",
            "1999 03 02 00 220 6.0 7.0 1.4 10.0 6.2 195 1012.5 9.9 11.1 999.0 99.0 99.00\n"
            "1999 03 02 01 220 6.0 7.0 31.0 0.00 41.0 361 1012.7 9.9 11.1 999.0 99.0\n");
  program_result r = prepare(
      dir, {"--position", "41001,34.5,-72.25", "--out", "out", "41001.txt", "41001h1999.txt"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(
      r.err,
      "quillmore-prepare: warning: 41001.txt: the file is empty\n"
      "quillmore-prepare: warning: 41001h1999.txt: no header line; read as a yearly (1999-2004) "
      "file, as its first line's values and year suggest\n"
      "quillmore-prepare: warning: 41001: range masked 4 values (1 record), first at "
      "41001h1999.txt:2\n"
      "station  files       read    written    dupl  differ   no-wave    window    no-hs    no-tp  "
      "  no-tm   no-dir  zero-fill   range   spike   stuck  first             last\n"
      "41001        1          2          2       0       0         0         0        1        1  "
      "      1        1          0       4       0       0  1999-03-02 00:00  1999-03-02 01:00\n"
      "total        2          2          2       0       0         0         0        1        1  "
      "      1        1          0       4       0       0  1999-03-02 00:00  1999-03-02 01:00\n"
      "  dupl: dropped, another record has the same time (differ: with a wave value the record it "
      "lost to lacks or gives otherwise)\n"
      "  no-wave: left out, no wave value; window: left out by --from/--to; no-hs .. no-dir: "
      "written as -999, masked values included\n"
      "  zero-fill .. stuck: values each quality check caught (--qc; listed in qc.csv)\n"
      "quillmore-prepare: quality control (--qc standard): zero-fill masked 0 values, range masked "
      "4 values, spike flagged 0 values, stuck flagged 0 values\n"
      "quillmore-prepare: read 2 files (0.0 MB); wrote out with 1 station and out/report.html\n");
  // Each value outside its range is written as missing, in its NDBC column
  // and in the converter's item; the record's other values stay.
  EXPECT_EQ(dir.read("out/41001_obs.txt"),
            "41001 1999 03 02 00 00 220 6.0 7.0 1.4 10.0 6.2 195 1012.5 9.9 11.1 -999 -999 -999 "
            "-999 1.4 -999 10.0 6.2 195\n"
            "41001 1999 03 02 01 00 220 6.0 7.0 -999 -999 -999 -999 1012.7 9.9 11.1 -999 -999 "
            "-999 -999 -999 -999 -999 -999 -999\n");
  // One row per masked value, with the value as read, the check, the action, and the file and line
  // it came from.
  EXPECT_EQ(dir.read("out/qc.csv"),
            "station,time,quantity,value,check,action,file,line\n"
            "41001,1999-03-02 01:00,hs,31.0,range,masked,41001h1999.txt,2\n"
            "41001,1999-03-02 01:00,tp,0.00,range,masked,41001h1999.txt,2\n"
            "41001,1999-03-02 01:00,tm,41.0,range,masked,41001h1999.txt,2\n"
            "41001,1999-03-02 01:00,dir,361,range,masked,41001h1999.txt,2\n");
}

using testing_support::small_disk;

TEST(prepare_program, a_full_disk_stops_the_run_and_leaves_the_output_directory_as_it_was) {
  scratch_dir dir;
  small_disk disk(dir.file("out"));
  // Mounts a 64 KB filesystem at out, or skips the test, with the reason, when that cannot be
  // done.
  if (std::string why = disk.mount_it("64k"); !why.empty()) GTEST_SKIP() << why;
  std::string lines;
  // 28 days of six records an hour, 4032 in all, newest first. Written out, they come to about 400
  // KB, far more than the disk holds.
  for (int day = 1; day <= 28; ++day)
    for (int hour = 23; hour >= 0; --hour)
      for (int minute = 50; minute >= 0; minute -= 10) {
        char line[128];
        std::snprintf(
            line, sizeof line,
            "2024 02 %02d %02d %02d 220 6.0 7.0 1.%d 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n",
            29 - day, hour, minute, minute / 10);
        lines += line;
      }
  dir.write("41001.txt", realtime(lines));
  // An earlier set on the small disk, whose manifest names only the catalogue.
  dir.write("out/NDBC_Stations.txt", "1\n41001 -72.25 34.5 41001_obs.txt\n");
  dir.write("out/.quillmore.manifest", "NDBC_Stations.txt\n");
  const auto before = snapshot(dir.path());
  program_result r = prepare(dir, {"--position", "41001,34.5,-72.25", "--out", "out", "41001.txt"});
  EXPECT_EQ(r.exit_status, 2);
  // The write that fills the disk is reported by path with the system's message.
  EXPECT_EQ(r.err, "quillmore-prepare: cannot write out/41001_obs.txt: No space left on device\n");
  // The earlier catalogue and manifest are unchanged, so no partly written file remained in out.
  EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace

namespace {

// Quality control through the whole program: a yearly file with a
// zero-filled hour that a realtime record also gives, another zero-filled hour
// that only it gives, and a spike; its folder's name holds a comma.
constexpr std::string_view checked_yearly =
    "2024 03 02 00 00 230  6.5  7.5  1.50 10.00  6.30 200 1013.0   9.8  11.0 999.0 99.0 99.00\n"
    "2024 03 02 01 00 230  6.5  7.5  0.00  0.00  0.00 200 1013.0   9.8  11.0 999.0 99.0 99.00\n"
    "2024 03 02 02 00 230  6.5  7.5  1.60 10.00  6.40 200 1013.0   9.8  11.0 999.0 99.0 99.00\n"
    "2024 03 02 03 00 230  6.5  7.5  4.10 10.00  6.50 200 1013.0   9.8  11.0 999.0 99.0 99.00\n"
    "2024 03 02 04 00 230  6.5  7.5  1.70 10.00  6.60 200 1013.0   9.8  11.0 999.0 99.0 99.00\n"
    "2024 03 02 05 00 230  6.5  7.5  0.00  0.00  0.00 999 1013.0   9.8  11.0 999.0 99.0 99.00\n";
// A realtime record at 01:00 with real wave values, the same time as the yearly file's first
// zero-filled hour.
constexpr std::string_view checked_realtime =
    "2024 03 02 01 00 200  5.0  6.0   1.5     9   6.3 190 1012.0  10.1  11.2    MM   MM   MM    "
    "MM\n";

// One --qc mode and its expected observation file, qc.csv, warnings, report counts and closing
// line.
struct qc_mode_case {
  const char* mode;
  std::string observations;
  std::string qc_csv;
  std::string warnings;
  // Fifteen numbers from files through stuck, each right-aligned to the report's column widths.
  const char* counts;  // the report's columns from files to stuck
  const char* totals;  // the report's closing line on quality control
};

TEST(prepare_program, each_qc_mode_masks_flags_or_keeps_and_lists_every_catch_in_qc_csv) {
  const std::string line = "41001 2024 03 02 ";
  const std::string tail = " 230 6.5 7.5 ";
  const std::string rest = " 1013.0 9.8 11.0 -999 -999 -999 -999 ";
  // The yearly file sits in a folder whose name holds a comma.
  const std::string yearly_file = "data,1/41001h2024.txt";
  // As a CSV field, that path is quoted because of the comma.
  const std::string quoted = "\"data,1/41001h2024.txt\"";
  const std::string header = "station,time,quantity,value,check,action,file,line\n";
  auto row = [&](const char* time, const char* quantity, const char* value, const char* check,
                 const char* action, int at) {
    return std::string("41001,2024-03-02 ") + time + "," + quantity + "," + value + "," + check +
           "," + action + "," + quoted + "," + std::to_string(at) + "\n";
  };
  const std::string hour0 =
      line + "00 00" + tail + "1.50 10.00 6.30 200" + rest + "1.50 -999 10.00 6.30 200\n";
  // The realtime record at 01:00, which wins over the yearly fill in standard and strict modes.
  const std::string real1 =
      line +
      "01 00 200 5.0 6.0 1.5 9 6.3 190 1012.0 10.1 11.2 -999 -999 -999 -999 1.5 -999 9 "
      "6.3 190\n";
  // The yearly file's zero-filled 01:00 as written when nothing is masked.
  const std::string filled1 =
      line + "01 00" + tail + "0.00 0.00 0.00 200" + rest + "0.00 -999 0.00 0.00 200\n";
  const std::string hour2 =
      line + "02 00" + tail + "1.60 10.00 6.40 200" + rest + "1.60 -999 10.00 6.40 200\n";
  const std::string spike3 =
      line + "03 00" + tail + "4.10 10.00 6.50 200" + rest + "4.10 -999 10.00 6.50 200\n";
  // Strict masks the spike's height; the periods and direction stay.
  const std::string masked3 =
      line + "03 00" + tail + "-999 10.00 6.50 200" + rest + "-999 -999 10.00 6.50 200\n";
  const std::string hour4 =
      line + "04 00" + tail + "1.70 10.00 6.60 200" + rest + "1.70 -999 10.00 6.60 200\n";
  // The 05:00 direction is the 999 sentinel, so it is -999 in every mode.
  const std::string filled5 =
      line + "05 00" + tail + "0.00 0.00 0.00 -999" + rest + "0.00 -999 0.00 0.00 -999\n";
  const std::string masked5 =
      line + "05 00" + tail + "-999 -999 -999 -999" + rest + "-999 -999 -999 -999 -999\n";
  // Only height and the two periods are listed at 05:00; direction was already missing.
  const std::string fill_rows_5 = row("05:00", "hs", "0.00", "zero-fill", "masked", 8) +
                                  row("05:00", "tp", "0.00", "zero-fill", "masked", 8) +
                                  row("05:00", "tm", "0.00", "zero-fill", "masked", 8);
  const std::string warn = "quillmore-prepare: warning: 41001: ";
  // Count columns are: files, read, written, dupl, differ, no-wave, window, no-hs, no-tp, no-tm,
  // no-dir, zero-fill, range, spike, stuck. Standard: read 7 = 6 yearly + 1 realtime, written 6.
  // The 05:00 fill gives 1 each to no-hs, no-tp and no-tm, and zero-fill 3; direction's sentinel
  // gives no-dir 1. The 01:00 yearly record loses to the realtime one and gets no qc.csv row.
  // Strict also masks the spike, so no-hs is 2. Off lists and keeps 7 fill values across 01:00 and
  // 05:00.
  const std::vector<qc_mode_case> cases = {
      // The realtime record's values win over the yearly file's fill at 01:00.
      {"standard", hour0 + real1 + hour2 + spike3 + hour4 + masked5,
       header + row("03:00", "hs", "4.10", "spike", "flagged", 6) + fill_rows_5,
       warn + "zero-fill masked 3 values (1 record), first at " + yearly_file + ":8\n" + warn +
           "spike flagged 1 value (1 record), first at " + yearly_file + ":6\n",
       "     2          7          6       1       1         0         0        1        1        "
       "1 "
       "       1          3       0       1       0",
       "zero-fill masked 3 values, range masked 0 values, spike flagged 1 value, stuck flagged 0 "
       "values"},
      {"strict", hour0 + real1 + hour2 + masked3 + hour4 + masked5,
       header + row("03:00", "hs", "4.10", "spike", "masked", 6) + fill_rows_5,
       warn + "zero-fill masked 3 values (1 record), first at " + yearly_file + ":8\n" + warn +
           "spike masked 1 value (1 record), first at " + yearly_file + ":6\n",
       "     2          7          6       1       1         0         0        2        1        "
       "1 "
       "       1          3       0       1       0",
       "zero-fill masked 3 values, range masked 0 values, spike masked 1 value, stuck masked 0 "
       "values"},
      // Values as read: the yearly file's fill wins 01:00 as any yearly record
      // would, and is found and kept.
      {"off", hour0 + filled1 + hour2 + spike3 + hour4 + filled5,
       header + row("01:00", "hs", "0.00", "zero-fill", "kept", 4) +
           row("01:00", "tp", "0.00", "zero-fill", "kept", 4) +
           row("01:00", "tm", "0.00", "zero-fill", "kept", 4) +
           row("01:00", "dir", "200", "zero-fill", "kept", 4) +
           row("03:00", "hs", "4.10", "spike", "kept", 6) +
           row("05:00", "hs", "0.00", "zero-fill", "kept", 8) +
           row("05:00", "tp", "0.00", "zero-fill", "kept", 8) +
           row("05:00", "tm", "0.00", "zero-fill", "kept", 8),
       warn + "zero-fill kept 7 values (2 records), first at " + yearly_file + ":4\n" + warn +
           "spike kept 1 value (1 record), first at " + yearly_file + ":6\n",
       "     2          7          6       1       1         0         0        0        0        "
       "0 "
       "       1          7       0       1       0",
       "zero-fill kept 7 values, range kept 0 values, spike kept 1 value, stuck kept 0 values"},
  };
  for (const qc_mode_case& c : cases) {
    SCOPED_TRACE(c.mode);
    scratch_dir dir;
    dir.write("41001.txt", std::string(realtime_header) + std::string(checked_realtime));
    // The folder's name holds a comma and is given whole as an input.
    fs::create_directories(dir.file("data,1"));
    dir.write(yearly_file, std::string(yearly_header) + std::string(checked_yearly));
    program_result r = prepare(dir, {"--position", "41001,34.5,-72.25", "--out", "out", "--qc",
                                     c.mode, "41001.txt", "data,1"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(dir.read("out/41001_obs.txt"), c.observations);
    EXPECT_EQ(dir.read("out/qc.csv"), c.qc_csv);
    // First and last time, with the two spaces that separate them from the counts.
    const std::string dates = "  2024-03-02 00:00  2024-03-02 05:00\n";
    EXPECT_EQ(
        r.err,
        c.warnings +
            "station  files       read    written    dupl  differ   no-wave    window    "
            "no-hs    no-tp    no-tm   no-dir  zero-fill   range   spike   stuck  first     "
            "        last\n"
            "41001   " +
            c.counts + dates + "total   " + c.counts + dates +
            "  dupl: dropped, another record has the same time (differ: with a wave value the "
            "record it lost to lacks or gives otherwise)\n"
            "  no-wave: left out, no wave value; window: left out by --from/--to; no-hs .. no-dir: "
            "written as -999, masked values included\n"
            "  zero-fill .. stuck: values each quality check caught (--qc; listed in qc.csv)\n"
            "quillmore-prepare: quality control (--qc " +
            c.mode + "): " + c.totals +
            "\n"
            "quillmore-prepare: read 2 files (0.0 MB); wrote out with 1 station and "
            "out/report.html\n");
  }
}

TEST(prepare_program, an_unknown_qc_mode_is_a_usage_error) {
  scratch_dir dir;
  dir.write("41001.txt", std::string(realtime_header) + std::string(checked_realtime));
  program_result r = prepare(
      dir, {"--position", "41001,34.5,-72.25", "--out", "out", "--qc", "lenient", "41001.txt"});
  EXPECT_EQ(r.exit_status, 2);
  // The message names the given mode and the three accepted ones.
  EXPECT_EQ(r.err,
            "quillmore-prepare: --qc lenient: expected standard, strict or off\n"
            "Run 'quillmore-prepare --help' for the options.\n");
  // Rejected as a usage error before the output directory is made.
  EXPECT_FALSE(fs::exists(dir.file("out")));
}

}  // namespace

namespace {

// A valid wave record at 00:50, shared by the tests below.
constexpr std::string_view wave_line =
    "2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n";
// Two records without any wave value, at 00:50 and 00:40.
constexpr std::string_view no_wave_lines =
    "2024 03 02 00 50 220 6.0 7.0 MM MM MM MM 1012.7 9.9 11.1 MM MM MM MM\n"
    "2024 03 02 00 40 220 6.0 7.0 MM MM MM MM 1012.7 9.9 11.1 MM MM MM MM\n";
// The legend and quality-control line that every report below ends with, before its summary.
constexpr std::string_view report_legend =
    "  dupl: dropped, another record has the same time (differ: with a wave value the record it "
    "lost to lacks or gives otherwise)\n"
    "  no-wave: left out, no wave value; window: left out by --from/--to; no-hs .. no-dir: written "
    "as -999, masked values included\n"
    "  zero-fill .. stuck: values each quality check caught (--qc; listed in qc.csv)\n"
    "quillmore-prepare: quality control (--qc standard): zero-fill masked 0 values, range masked 0 "
    "values, spike flagged 0 values, stuck flagged 0 values\n";

// With --bbox, a station that no list places cannot be put inside or
// outside the box: it is left out with one warning, ready-to-paste lines, and
// its name in the closing line, as is a station whose records had no wave.
TEST(prepare_program, with_a_box_stations_without_position_are_left_out_with_a_warning) {
  scratch_dir dir;
  dir.write("41001.txt", realtime(std::string(wave_line)));
  dir.write("46001.txt", realtime(std::string(wave_line)));
  dir.write("41002.txt", realtime(std::string(no_wave_lines)));
  // 46001 has no position; 41002 has one but no wave values.
  program_result r =
      prepare(dir, {"--bbox", "-80,30,-70,40", "--position", "41001,34.5,-72.25", "--position",
                    "41002,31.75,-74.8", "--out", "out", "41001.txt", "46001.txt", "41002.txt"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The placeless station gets one warning with a --position line to fill in. Totals: files 3,
  // read 4 = 1 + 1 + 2, written 1, no-wave 2 from 41002. The closing line names both stations that
  // wrote nothing, each with its reason.
  EXPECT_EQ(
      r.err,
      "quillmore-prepare: warning: no position for 1 station, left out: 46001\n"
      "  it may lie inside --bbox: give NDBC's station table or activestations.xml with --stations "
      "FILE, or each position with --position ID,LAT,LON (latitude first):\n"
      "  --position 46001,LAT,LON\n"
      "station  files       read    written    dupl  differ   no-wave    window    no-hs    no-tp  "
      "  no-tm   no-dir  zero-fill   range   spike   stuck  first             last\n"
      "41001        1          1          1       0       0         0         0        0        0  "
      "      0        0          0       0       0       0  2024-03-02 00:50  2024-03-02 00:50\n"
      "total        3          4          1       0       0         2         0        0        0  "
      "      0        0          0       0       0       0  2024-03-02 00:50  2024-03-02 00:50\n" +
          std::string(report_legend) +
          "quillmore-prepare: read 3 files (0.0 MB); wrote out with 1 station and out/report.html; "
          "2 stations had no "
          "record to write: 41002 (no wave value), 46001 (no position)\n");
  // A --position value is written as it was typed, -72.25 34.5, not in the table's three-decimal
  // form.
  EXPECT_EQ(dir.read("out/NDBC_Stations.txt"), "1\n41001 -72.25 34.5 41001_obs.txt\n");
}

// --station takes a list; a file named twice is read once; a station-year
// as .txt and .txt.gz is read from both; a station whose records all lack
// waves is told so.
TEST(prepare_program, station_lists_files_named_twice_and_stations_without_waves_are_told) {
  scratch_dir dir;
  dir.write("41001.txt", realtime(std::string(wave_line)));
  dir.write("41002.txt", realtime(std::string(no_wave_lines)));
  fs::create_directory(dir.file("d"));
  const std::string year =
      std::string(yearly_header) +
      "2024 03 02 00 00 230  6.5  7.5  1.50 10.00  6.30 200 1013.0   9.8  11.0 999.0 99.0 99.00\n";
  dir.write("d/41001h2024.txt", year);
  dir.write("d/41001h2024.txt.gz", gzip(year));
  // A symlink to 41001.txt, later given with --file, so the same file arrives under two names.
  fs::create_symlink("41001.txt", dir.file("same.txt"));
  // --station takes a comma-separated list.
  program_result r = prepare(dir, {"--station", "41001,41002", "--position", "41001,34.5,-72.25",
                                   "--position", "41002,31.75,-74.8", "--out", "out", "41001.txt",
                                   "--file", "41001=same.txt", "41002.txt", "d"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // 41001's files are 3: 41001.txt and the folder's .txt and .txt.gz, with same.txt read once.
  // Read 3, written 2 (00:00 and 00:50), dupl 1: the yearly 00:00 given twice. Totals add
  // 41002.txt: files 4, read 5, no-wave 2.
  EXPECT_EQ(
      r.err,
      "quillmore-prepare: warning: same.txt is the same file as 41001.txt; read once\n"
      "quillmore-prepare: warning: d/41001h2024.txt and d/41001h2024.txt.gz hold the same station "
      "and period; both are read, one record per time is kept\n"
      "quillmore-prepare: warning: --station 41002: its 2 records have no wave value (--keep-empty "
      "keeps records without one)\n"
      "station  files       read    written    dupl  differ   no-wave    window    no-hs    no-tp  "
      "  no-tm   no-dir  zero-fill   range   spike   stuck  first             last\n"
      "41001        3          3          2       1       0         0         0        0        0  "
      "      0        0          0       0       0       0  2024-03-02 00:00  2024-03-02 00:50\n"
      "total        4          5          2       1       0         2         0        0        0  "
      "      0        0          0       0       0       0  2024-03-02 00:00  2024-03-02 00:50\n" +
          std::string(report_legend) +
          "quillmore-prepare: read 4 files (0.0 MB); wrote out with 1 station and out/report.html; "
          "1 station had no "
          "record to write: 41002 (no wave value)\n");
}

}  // namespace
