// quillmore-evaluate as a whole process: a small observation set against two
// models (IMEDS text in another dialect, and netCDF), whole output files and
// whole standard streams compared; failures leave the output directory as it
// was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imeds/netcdf.hpp"
#include "support/held_lock.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"
#include "support/small_disk.hpp"

namespace fs = std::filesystem;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::run_options;
using testing_support::scratch_dir;

namespace {

constexpr std::int64_t feb_1 = 1706745600;  // 2024-02-01 00:00:00 UTC
constexpr std::int64_t hour = 3600;

// Runs the program built as QUILLMORE_EVALUATE_BINARY in the scratch directory, with the given
// arguments and extra environment variables, and returns its exit status and both streams.
program_result evaluate_in(const scratch_dir& dir, std::vector<std::string> arguments,
                           std::vector<std::pair<std::string, std::string>> environment = {}) {
  run_options options;
  options.program = QUILLMORE_EVALUATE_BINARY;
  options.arguments = std::move(arguments);
  options.environment = std::move(environment);
  return testing_support::run_program(dir.path(), options);
}

// The lock file stays once made, empty: the directory's machinery, not its content.
std::map<std::string, std::string> snapshot(const std::string& directory) {
  // Maps the relative path of every regular file under the directory, searched recursively, to its
  // content; a missing directory gives an empty map, so comparing snapshots taken before and after
  // a run shows whether the run touched anything.
  std::map<std::string, std::string> files;
  if (!fs::exists(directory)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    if (entry.is_regular_file() && entry.path().filename() != ".quillmore.lock")
      files[fs::relative(entry.path(), directory).string()] = read_file(entry.path().string());
  return files;
}

// Observations as our converter writes them (CR LF, 25-character position
// fields): two stations of hs and direction.
void write_observations(const scratch_dir& dir) {
  // At 41001, hs runs hourly from 22:00 to 02:00 with −999 at 01:00, and directions are 350 and 10
  // at 23:00 and 00:00; at 41002, hs is at 00:30 and 01:30 and there is one direction at 00:30.
  fs::create_directory(dir.file("obs"));
  dir.write("obs/hs_NDBC.IMEDS",
            " % IMEDS generic format ver. 1.0 wave-height\r\n"
            " % year month day hour min sec hs (m)\r\n"
            " NDBC UTC NAVD\r\n"
            " NDBC_41001   34.5                     -72.25                  \r\n"
            "   2024      1     31     22      0      0        1.0000\r\n"
            "   2024      1     31     23      0      0        2.0000\r\n"
            "   2024      2      1      0      0      0        3.0000\r\n"
            "   2024      2      1      1      0      0     -999.0000\r\n"
            "   2024      2      1      2      0      0        4.0000\r\n"
            " NDBC_41002   31.75                    -74.8                   \r\n"
            "   2024      2      1      0     30      0        2.0000\r\n"
            "   2024      2      1      1     30      0        2.5000\r\n");
  dir.write("obs/dir_NDBC.IMEDS",
            " % IMEDS generic format ver. 1.0 wind-direction\r\n"
            " % year month day hour min sec dir (degrees)\r\n"
            " NDBC UTC NAVD\r\n"
            " NDBC_41001   34.5                     -72.25                  \r\n"
            "   2024      1     31     23      0      0      350.0000\r\n"
            "   2024      2      1      0      0      0       10.0000\r\n"
            " NDBC_41002   31.75                    -74.8                   \r\n"
            "   2024      2      1      0     30      0       90.0000\r\n");
}

// Model "swan": another tool's dialect (6 fields, tabs, LF, a generic column
// name, the quantity in the file name), its directions nautical; station
// 41001 by name, P2 near 41002, Z9 matching nothing.
void write_swan(const scratch_dir& dir) {
  // P2 lies 0.01° of longitude from 41002 at 31.75°, 111.195 × 0.01 × cos 31.75° ≈ 0.9455 km, the
  // 0.945549 in the audit; its −999 at 03:00 leaves a 4 h gap from 01:00 to 05:00.
  fs::create_directory(dir.file("swan"));
  dir.write("swan/swan_hs.IMEDS",
            "% IMEDS generic format\n"
            "% year month day hour min value\n"
            "SWAN GMT MSL m\n"
            "41001\t34.5\t-72.25\n"
            "2024\t1\t31\t22\t0\t1.5\n"
            "2024\t1\t31\t23\t0\t2.5\n"
            "2024\t2\t1\t0\t0\t3\n"
            "2024\t2\t1\t1\t0\t3.5\n"
            "2024\t2\t1\t2\t0\t5\n"
            "P2\t31.75\t-74.81\n"
            "2024\t2\t1\t0\t0\t2\n"
            "2024\t2\t1\t1\t0\t3\n"
            "2024\t2\t1\t3\t0\t-999\n"
            "2024\t2\t1\t5\t0\t4\n"
            "Z9\t0\t0\n"
            "2024\t2\t1\t5\t0\t4\n");
  // This file uses spaces instead of tabs and holds only station 41001, so the direction at 41002
  // has no model station.
  dir.write("swan/swan_dir.IMEDS",
            "% IMEDS generic format\n"
            "% year month day hour min value\n"
            "SWAN UTC MSL deg\n"
            "41001 34.5 -72.25\n"
            "2024 1 31 23 0 260\n"
            "2024 2 1 0 0 280\n");
}

#if QUILLMORE_NETCDF
// Model "ww3": netCDF, hs only, 41001 alone, 4 h between its samples.
void write_ww3(const scratch_dir& dir) {
  fs::create_directory(dir.file("ww3"));
  // Samples at 22:00 and 02:00 around 1 February: the 23:00 and 00:00 observations fall in a gap
  // longer than the 3 h default and count as in_gap, and the 01:00 observation is missing.
  const std::vector<imeds::station_series> stations = {
      {"NDBC_41001", 34.5, -72.25, {{feb_1 - 2 * hour, 0.5}, {feb_1 + 2 * hour, 4.5}}}};
  imeds::write_netcdf_file(dir.file("ww3/ww3_hs.nc"), stations);
}
#endif

// Worked by hand: swan's hs at 41001 pairs (1, 1.5), (2, 2.5), (3, 3) and
// (4, 5) (one observation missing): bias 0.5, rmse √0.375, urmse √0.125,
// si urmse/2.5, cc 5.5/√32.5, slope 1.1, intercept 0.25, nse 0.7, Willmott
// 1 − 1.5/23.5; at 41002 (by position, 0.95 km) 2.5 is interpolated at
// 00:30 and 01:30 falls in a 4 h gap left by a missing sample. Directions:
// nautical 260 and 280 are ours 10 and 350, residuals +20 and −20 across
// north. ww3's two samples 4 h apart pair only where they hit exactly.
TEST(evaluate_program, writes_whole_tables_for_two_models) {
#if !QUILLMORE_NETCDF
  // GTEST_SKIP ends the test here; the rest of the test is compiled only when netCDF is available.
  GTEST_SKIP() << "one model is netCDF, and this build has no netCDF";
#else
  scratch_dir dir;
  write_observations(dir);
  write_swan(dir);
  write_ww3(dir);
  // An unnamed --model takes its file name, ww3_hs.nc, as the model's name, and swan=swan names
  // the model swan and reads the directory swan; --model-dir marks only swan's directions as
  // nautical, and --pairs adds pairs.csv.
  const program_result result =
      evaluate_in(dir, {"--obs", "obs", "--model", "swan=swan", "--model", "ww3/ww3_hs.nc",
                        "--model-dir", "swan=nautical", "--pairs", "--out", "skill"});
  EXPECT_EQ(result.exit_status, 0);
  // ww3 has no direction file, so only its hs is compared; this gives a warning, not a failure,
  // and the exit status is still 0.
  EXPECT_EQ(result.err,
            "quillmore-evaluate: warning: model ww3_hs.nc has no dir file: its observations are "
            "not compared\n");
  // At NDBC_41002, swan pairs once, 2.5 against 2, so bias and rmse are 0.5 and cc, which has no
  // value for a single pair, prints as -; ww3 has no station there and shows n 0. Direction
  // residuals of +20 and −20 give bias 0 and rmse 20. In the peaks table, P2's largest value
  // within 12 h of 01:30 is 4 at 05:00, giving ratio 4 / 2.5 = 1.6 and lag 3.5 h.
  EXPECT_EQ(result.out,
            "hs\n"
            "station     model      n  bias    rmse      si      cc\n"
            "NDBC_41001  swan       4   0.5  0.6124  0.1414  0.9648\n"
            "NDBC_41001  ww3_hs.nc  2     0     0.5     0.2       1\n"
            "NDBC_41002  swan       1   0.5     0.5       0       -\n"
            "NDBC_41002  ww3_hs.nc  0     -       -       -       -\n"
            "ALL         swan       5   0.5  0.5916  0.1318  0.9657\n"
            "ALL         ww3_hs.nc  2     0     0.5     0.2       1\n"
            "\n"
            "dir\n"
            "station     model  n  bias  rmse  si  cc\n"
            "NDBC_41001  swan   2     0    20   -   -\n"
            "NDBC_41002  swan   0     -     -   -   -\n"
            "ALL         swan   2     0    20   -   -\n"
            "\n"
            "storm peaks (hs)\n"
            "station     model      storms  mean_ratio  mean_abs_lag_h\n"
            "NDBC_41001  swan            1        1.25               0\n"
            "NDBC_41002  swan            1         1.6             3.5\n"
            "NDBC_41001  ww3_hs.nc       1       1.125               0\n"
            "NDBC_41002  ww3_hs.nc       1           -               -\n");
  // Each quantity gets a row per station for all time and for each calendar month, then ALL across
  // stations; direction rows fill only bias, rmse, mae and max_error, and a station with no pairs
  // still gets an all row with n 0. In the audit, Z9 matches no observation and gets an empty
  // station, and ww3 at 41001 reads 5, with one missing, two in a gap and two paired.
  const std::map<std::string, std::string> expected = {
      // The committed set, for the next run.
      {".quillmore.manifest", "pairs-audit.csv\npairs.csv\npeaks.csv\nreport.html\nstats.csv\n"},
      {"stats.csv",
       "model,quantity,station,period,n,obs_mean,model_mean,obs_std,model_std,bias,rmse,urmse,mae,"
       "max_error,si,cc,slope,intercept,nse,willmott,obs_p50,obs_p90,obs_p95,obs_p99,model_p50,"
       "model_p90,model_p95,model_p99\n"
       "swan,hs,NDBC_41001,all,4,2.5,3,1.11803,1.27475,0.5,0.612372,0.353553,0.5,1,0.141421,0."
       "964764,1.1,0.25,0.7,0.93617,2.5,3.7,3.85,3.97,2.75,4.4,4.7,4.94\n"
       "swan,hs,NDBC_41001,2024-01,2,1.5,2,0.5,0.5,0.5,0.5,0,0.5,0.5,0,1,1,0.5,0,0.8,1.5,1.9,1.95,"
       "1.99,2,2.4,2.45,2.49\n"
       "swan,hs,NDBC_41001,2024-02,2,3.5,4,0.5,1,0.5,0.707107,0.5,0.5,1,0.142857,1,2,-3,-1,0.8,3.5,"
       "3.9,3.95,3.99,4,4.8,4.9,4.98\n"
       "swan,hs,NDBC_41002,all,1,2,2.5,0,0,0.5,0.5,0,0.5,0.5,0,,,,,0,2,2,2,2,2.5,2.5,2.5,2.5\n"
       "swan,hs,NDBC_41002,2024-02,1,2,2.5,0,0,0.5,0.5,0,0.5,0.5,0,,,,,0,2,2,2,2,2.5,2.5,2.5,2.5\n"
       "swan,hs,ALL,all,5,2.4,2.9,1.0198,1.15758,0.5,0.591608,0.316228,0.5,1,0.131762,0.965686,1."
       "09615,0.269231,0.663462,0.929634,2,3.6,3.8,3.96,2.5,4.2,4.6,4.92\n"
       "swan,hs,ALL,2024-01,2,1.5,2,0.5,0.5,0.5,0.5,0,0.5,0.5,0,1,1,0.5,0,0.8,1.5,1.9,1.95,1.99,2,"
       "2.4,2.45,2.49\n"
       "swan,hs,ALL,2024-02,3,3,3.5,0.816497,1.08012,0.5,0.645497,0.408248,0.5,1,0.136083,0.944911,"
       "1.25,-0.25,0.375,0.888889,3,3.8,3.9,3.98,3,4.6,4.8,4.96\n"
       "swan,dir,NDBC_41001,all,2,,,,,0,20,,20,20,,,,,,,,,,,,,,\n"
       "swan,dir,NDBC_41001,2024-01,1,,,,,20,20,,20,20,,,,,,,,,,,,,,\n"
       "swan,dir,NDBC_41001,2024-02,1,,,,,-20,20,,20,20,,,,,,,,,,,,,,\n"
       "swan,dir,NDBC_41002,all,0,,,,,,,,,,,,,,,,,,,,,,,\n"
       "swan,dir,ALL,all,2,,,,,0,20,,20,20,,,,,,,,,,,,,,\n"
       "swan,dir,ALL,2024-01,1,,,,,20,20,,20,20,,,,,,,,,,,,,,\n"
       "swan,dir,ALL,2024-02,1,,,,,-20,20,,20,20,,,,,,,,,,,,,,\n"
       "ww3_hs.nc,hs,NDBC_41001,all,2,2.5,2.5,1.5,2,0,0.5,0.5,0.5,0.5,0.2,1,1.33333,-0.833333,0."
       "888889,0.979592,2.5,3.7,3.85,3.97,2.5,4.1,4.3,4.46\n"
       "ww3_hs.nc,hs,NDBC_41001,2024-01,1,1,0.5,0,0,-0.5,0.5,0,0.5,0.5,0,,,,,0,1,1,1,1,0.5,0.5,0.5,"
       "0.5\n"
       "ww3_hs.nc,hs,NDBC_41001,2024-02,1,4,4.5,0,0,0.5,0.5,0,0.5,0.5,0,,,,,0,4,4,4,4,4.5,4.5,4.5,"
       "4.5\n"
       "ww3_hs.nc,hs,NDBC_41002,all,0,,,,,,,,,,,,,,,,,,,,,,,\n"
       "ww3_hs.nc,hs,ALL,all,2,2.5,2.5,1.5,2,0,0.5,0.5,0.5,0.5,0.2,1,1.33333,-0.833333,0.888889,0."
       "979592,2.5,3.7,3.85,3.97,2.5,4.1,4.3,4.46\n"
       "ww3_hs.nc,hs,ALL,2024-01,1,1,0.5,0,0,-0.5,0.5,0,0.5,0.5,0,,,,,0,1,1,1,1,0.5,0.5,0.5,0.5\n"
       "ww3_hs.nc,hs,ALL,2024-02,1,4,4.5,0,0,0.5,0.5,0,0.5,0.5,0,,,,,0,4,4,4,4,4.5,4.5,4.5,4.5\n"},
      {"peaks.csv",
       "model,station,obs_time,obs_value,model_time,model_value,ratio,lag_hours\n"
       "swan,NDBC_41001,2024-02-01 02:00:00,4,2024-02-01 02:00:00,5,1.25,0\n"
       "swan,NDBC_41002,2024-02-01 01:30:00,2.5,2024-02-01 05:00:00,4,1.6,3.5\n"
       "ww3_hs.nc,NDBC_41001,2024-02-01 02:00:00,4,2024-02-01 02:00:00,4.5,1.125,0\n"
       "ww3_hs.nc,NDBC_41002,2024-02-01 01:30:00,2.5,,,,\n"},
      {"pairs-audit.csv",
       "model,quantity,station,model_station,matched_by,distance_km,read,missing,outside_span,in_"
       "gap,below_dir_min_hs,paired,duplicates\n"
       "swan,hs,NDBC_41001,41001,name,,5,1,0,0,0,4,0\n"
       "swan,hs,NDBC_41002,P2,position,0.945549,2,0,0,1,0,1,0\n"
       "swan,hs,,Z9,none,,1,0,0,0,0,0,0\n"
       "swan,dir,NDBC_41001,41001,name,,2,0,0,0,0,2,0\n"
       "swan,dir,NDBC_41002,,none,,1,0,0,0,0,0,0\n"
       "ww3_hs.nc,hs,NDBC_41001,NDBC_41001,name,,5,1,0,2,0,2,0\n"
       "ww3_hs.nc,hs,NDBC_41002,,none,,2,0,0,0,0,0,0\n"},
      {"pairs.csv",
       "model,quantity,station,time,obs_value,model_value\n"
       "swan,hs,NDBC_41001,2024-01-31 22:00:00,1,1.5\n"
       "swan,hs,NDBC_41001,2024-01-31 23:00:00,2,2.5\n"
       "swan,hs,NDBC_41001,2024-02-01 00:00:00,3,3\n"
       "swan,hs,NDBC_41001,2024-02-01 02:00:00,4,5\n"
       "swan,hs,NDBC_41002,2024-02-01 00:30:00,2,2.5\n"
       "swan,dir,NDBC_41001,2024-01-31 23:00:00,350,10\n"
       "swan,dir,NDBC_41001,2024-02-01 00:00:00,10,350\n"
       "ww3_hs.nc,hs,NDBC_41001,2024-01-31 22:00:00,1,0.5\n"
       "ww3_hs.nc,hs,NDBC_41001,2024-02-01 02:00:00,4,4.5\n"},
  };
  // And the page, with its data blocks (tests/browser/ opens it).
  std::map<std::string, std::string> written = snapshot(dir.file("skill"));
  // The page is checked only in part, for its frame and two JSON data blocks; it is then dropped
  // from the map so that the rest of the set can be compared whole.
  ASSERT_EQ(written.count("report.html"), 1u);
  const std::string page = written["report.html"];
  EXPECT_TRUE(page.starts_with("<!doctype html>\n")) << page.substr(0, 100);
  EXPECT_TRUE(page.ends_with("</html>\n"));
  EXPECT_NE(page.find("<script type=\"application/json\" id=\"run\">{\"models\":[{\"name\":"
                      "\"swan\",\"paths\":[\"swan\"],\"convention\":\"nautical: "),
            std::string::npos);
  EXPECT_NE(page.find("id=\"station-3\">{\"quantity\":\"dir\",\"station\":\"NDBC_41002\""),
            std::string::npos);
  written.erase("report.html");
  EXPECT_EQ(written, expected);
#endif
}

// One station, A at position 10 20, with hs 1 and 2 at 00:00 and 01:00 on 1 March 2024; tests
// append more lines to it.
constexpr std::string_view small_hs =
    "% IMEDS generic format ver. 1.0 wave-height\n"
    "% year month day hour min sec hs (m)\n"
    "NDBC UTC NAVD\n"
    "A 10 20\n"
    "2024 3 1 0 0 0 1\n"
    "2024 3 1 1 0 0 2\n";

// A failed run leaves the output directory as it was: absent, or holding
// what it held.
void expect_failure(const scratch_dir& dir, const std::vector<std::string>& arguments,
                    const std::string& err) {
  SCOPED_TRACE(arguments.empty() ? "" : arguments.back());
  // Each argument set runs twice: first with no output directory, which must stay absent, then
  // with a directory holding one earlier file, which must stay exactly as it is; both runs must
  // exit with status 2, and the first must print nothing on stdout.
  fs::remove_all(dir.file("skill"));
  program_result result = evaluate_in(dir, arguments);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err, err);
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(fs::exists(dir.file("skill")));

  fs::create_directory(dir.file("skill"));
  dir.write("skill/stats.csv", "from before\n");
  result = evaluate_in(dir, arguments);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(snapshot(dir.file("skill")),
            (std::map<std::string, std::string>{{"stats.csv", "from before\n"}}));
}

TEST(evaluate_program, refuses_bad_input_naming_file_and_line) {
  scratch_dir dir;
  write_observations(dir);
  write_swan(dir);
  const std::vector<std::string> run = {"--obs", "obs", "--model", "swan=swan", "--out", "skill"};
  // A bad value in the second station of the model's hs.
  std::string hs = read_file(dir.file("swan/swan_hs.IMEDS"));
  // The second station's 01:00 value 3 becomes 3,5, which is the line the message names, counted
  // from the file's first header line.
  hs.replace(hs.find("2024\t2\t1\t1\t0\t3\n"), 16, "2024\t2\t1\t1\t0\t3,5\n");
  dir.write("swan/swan_hs.IMEDS", hs);
  expect_failure(dir, run,
                 "quillmore-evaluate: swan/swan_hs.IMEDS:12: the value is not a number: "
                 "\"2024\t2\t1\t1\t0\t3,5\"\n");
  // Writes the model files again unchanged, so that each later case fails only for its own reason.
  write_swan(dir);
  // A data line before any station line.
  dir.write("obs/tp_NDBC.IMEDS",
            "% IMEDS generic format ver. 1.0 peak wave-period\r\n% year month day hour min sec tp "
            "(s)\r\nNDBC UTC NAVD\r\n   2024 1 1 0 0 0 8\r\n");
  // The header lines end in CR LF, and the message quotes the bad line without its CR.
  expect_failure(dir, run,
                 "quillmore-evaluate: obs/tp_NDBC.IMEDS:4: a data line before any station line: "
                 "\"   2024 1 1 0 0 0 8\"\n");
  // Another time zone.
  dir.write("obs/tp_NDBC.IMEDS", "% a\n% b\nNOAA LST MSL\n");
  // The third header line gives time zone LST, which is refused because only UTC or GMT times are
  // read.
  expect_failure(dir, run,
                 "quillmore-evaluate: obs/tp_NDBC.IMEDS:3: times in time zone LST: only UTC (or "
                 "GMT) times are read: \"NOAA LST MSL\"\n");
  // A quantity nothing tells.
  dir.write("obs/tp_NDBC.IMEDS", "");
  fs::remove(dir.file("obs/tp_NDBC.IMEDS"));
  dir.write("obs/buoys.IMEDS",
            "% IMEDS generic format\n% year month day hour min sec value\nX UTC Y\n");
  // Neither the generic value column nor the name buoys tells the quantity, so the message asks
  // for --quantity.
  expect_failure(dir, run,
                 "quillmore-evaluate: obs/buoys.IMEDS: cannot tell which quantity it holds; name "
                 "it with --quantity buoys.IMEDS=NAME\n");
  fs::remove(dir.file("obs/buoys.IMEDS"));
  // Two model stations that are one once NDBC_ is set aside.
  dir.write("swan/swan_hs.IMEDS", std::string(small_hs) + "NDBC_A 10 20\n");
  // A and NDBC_A become one name once a leading NDBC_ is set aside; the message names both the
  // model and the quantity.
  expect_failure(dir, run,
                 "quillmore-evaluate: model swan, hs: model stations A and NDBC_A have the same "
                 "name once case and a leading NDBC_ are set aside\n");
  // No pair at all: the audit says why.
  dir.write("swan/swan_hs.IMEDS",
            "% a\n% year month day hour min sec hs\nM UTC\nNDBC_41001 0 0\n"
            "2020 1 1 0 0 0 1\n2020 1 1 1 0 0 2\n");
  // Model hs exists only in 2020, so 41001's four present observations all lie outside the span
  // and one is missing, while 41002 matches no station; with no pair at all, the run fails and
  // prints the audit.
  expect_failure(dir, run,
                 "quillmore-evaluate: no observation of hs pairs with model swan; the audit:\n"
                 "model,quantity,station,model_station,matched_by,distance_km,read,missing,"
                 "outside_span,in_gap,below_dir_min_hs,paired,duplicates\n"
                 "swan,hs,NDBC_41001,NDBC_41001,name,,5,1,4,0,0,0,0\n"
                 "swan,hs,NDBC_41002,,none,,2,0,0,0,0,0,0\n");
  // An observation path that does not exist is named in the message.
  expect_failure(dir, {"--obs", "nowhere", "--model", "swan", "--out", "skill"},
                 "quillmore-evaluate: nowhere: no such file or directory\n");
}

// Each bad option is appended to a valid command; every message ends with a pointer to --help, and
// the exit status is 2.
TEST(evaluate_program, refuses_usage_errors_and_writes_nothing) {
  scratch_dir dir;
  write_observations(dir);
  write_swan(dir);
  struct test_case {
    std::vector<std::string> extra;
    std::string message;
  };
  const test_case cases[] = {
      {{"--max-gap", "3 hours"}, "--max-gap 3 hours: not a duration (90s, 30m, 3h, 1d)"},
      {{"--tolerance", "-5m"}, "--tolerance -5m: not a duration (90s, 30m, 3h, 1d)"},
      {{"--pairing", "closest"}, "--pairing closest: expected interpolate or nearest"},
      {{"--model-dir", "ww3=nautical"}, "--model-dir ww3=nautical: no model is named ww3"},
      {{"--model-dir", "north"}, "--model-dir north: expected [NAME=]cartesian or [NAME=]nautical"},
      {{"--missing", "none"}, "--missing none: not a number"},
      {{"--match-km", "-1"}, "--match-km -1: not a distance in km"},
      {{"--peak-threshold", "high"}, "--peak-threshold high: not a number"},
      {{"--quantity", "hs.IMEDS"}, "--quantity hs.IMEDS: expected FILE=NAME"},
      {{"--frobnicate"}, "The following argument was not expected: --frobnicate"},
      {{"--from", "2024-02-30"}, "--from 2024-02-30: not a time (YYYY-MM-DD or YYYY-MM-DDThh:mm)"},
      {{"--obs-shift", "20"}, "--obs-shift 20: not a duration (90s, -20m, 3h, 1d)"},
      {{"--from", "2024-03-02", "--to", "2024-03-01T23:59"},
       "--from 2024-03-02 is after --to 2024-03-01T23:59"},
  };
  for (const test_case& c : cases) {
    // The unnamed --model swan takes the name swan from its path, so --model-dir ww3=nautical
    // names no model.
    std::vector<std::string> arguments = {"--obs", "obs", "--model", "swan", "--out", "skill"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    expect_failure(dir, arguments,
                   "quillmore-evaluate: " + c.message +
                       "\nRun 'quillmore-evaluate --help' for the options.\n");
  }
  // --obs, --model and --out are each left out in turn.
  expect_failure(dir, {"--model", "swan", "--out", "skill"},
                 "quillmore-evaluate: --obs PATH is required\nRun 'quillmore-evaluate --help' for "
                 "the options.\n");
  expect_failure(dir, {"--obs", "obs", "--out", "skill"},
                 "quillmore-evaluate: --model [NAME=]PATH is required\nRun 'quillmore-evaluate "
                 "--help' for the options.\n");
  expect_failure(dir, {"--obs", "obs", "--model", "swan"},
                 "quillmore-evaluate: --out DIR is required\nRun 'quillmore-evaluate --help' for "
                 "the options.\n");
  // Only the direction file is given, so there is no observed hs for --dir-min-hs to check
  // against.
  expect_failure(
      dir,
      {"--obs", "obs/dir_NDBC.IMEDS", "--model", "swan", "--out", "skill", "--dir-min-hs", "0.5"},
      "quillmore-evaluate: --dir-min-hs needs the observed hs: no observation file of "
      "hs\n");
}

TEST(evaluate_program, answers_help_and_version) {
  scratch_dir dir;
  program_result result = evaluate_in(dir, {"--version"});
  EXPECT_EQ(result.exit_status, 0);
  // QUILLMORE_VERSION is a string literal joined to the rest of the text at compile time.
  EXPECT_EQ(result.out, "quillmore-evaluate " QUILLMORE_VERSION "\n");
  EXPECT_EQ(result.err, "");
  result = evaluate_in(dir, {"--help"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(
      result.out.starts_with("Compares wave-model output with buoy observations, both as "));
  EXPECT_NE(result.out.find("  --model-dir [NAME=]cartesian|nautical"), std::string::npos);
  // The help ends with the exit statuses: 130 and 143 are 128 plus the signal numbers of SIGINT
  // and SIGTERM.
  EXPECT_TRUE(
      result.out.ends_with("     read or written; the output directory is left as it was\n"
                           "  130, 143  stopped by SIGINT (Ctrl-C) or SIGTERM; the output "
                           "directory is left as it was,\n"
                           "     or holds the whole new set when the stop came during its "
                           "commit\n\n"));
  // Neither --version nor --help creates the output directory.
  EXPECT_FALSE(fs::exists(dir.file("skill")));
}

// Out of order, duplicated and missing observations; a directory holding one
// quantity as text and as netCDF; --quantity; --no-report; nearest pairing;
// direction pairs kept only where hs is high enough.
TEST(evaluate_program, sorts_counts_and_notes_what_it_passed_over) {
  scratch_dir dir;
  fs::create_directory(dir.file("obs"));
  fs::create_directory(dir.file("model"));
  // Station A's hs is out of time order, 01:00 appears twice (2, then 9, and the first is kept),
  // −9999 is missing through --missing and −999.0 is missing by default: read 6, missing 2,
  // duplicates 1 and three pairs.
  dir.write("obs/buoys.IMEDS",
            "% IMEDS generic format\n% year month day hour min sec value\nX UTC Y\n"
            "A 10 20\n"
            "2024 3 1 2 0 0 3\n"
            "2024 3 1 0 0 0 1\n"
            "2024 3 1 1 0 0 2\n"
            "2024 3 1 1 0 0 9\n"
            "2024 3 1 3 0 0 -9999\n"
            "2024 3 1 4 0 0 -999.0\n");
  // Directions are 90, 100 and 110 hourly; only 01:00 and 02:00 have observed hs of at least 1.5,
  // so 00:00 counts as below_dir_min_hs.
  dir.write("obs/dir.IMEDS",
            "% a wind-direction\n% year month day hour min sec dir\nX UTC\n"
            "A 10 20\n2024 3 1 0 0 0 90\n2024 3 1 1 0 0 100\n2024 3 1 2 0 0 110\n");
  // Model hs is 1 and 2 on the hour and 4 at 02:10, which nearest pairing with a 10 min tolerance
  // matches to the 02:00 observation at the tolerance's limit.
  dir.write("model/hs_m.IMEDS", std::string(small_hs) + "2024 3 1 2 10 0 4\n");
  dir.write("model/dir_m.IMEDS",
            "% a\n% year month day hour min sec dir\nX UTC\nA 10 20\n"
            "2024 3 1 0 0 0 100\n2024 3 1 1 0 0 80\n2024 3 1 2 0 0 120\n");
#if QUILLMORE_NETCDF
  const std::vector<imeds::station_series> other = {{"A", 10, 20, {{0, 7}}}};
  imeds::write_netcdf_file(dir.file("model/hs_m.nc"), other);
#else
  // Without netCDF, the .nc file holds only plain bytes; in both builds it is passed over because
  // the text file of the same name is read, as the note says.
  dir.write("model/hs_m.nc", "not read");
#endif
  // --quantity names buoys.IMEDS, whose header tells nothing, and the audit lists it as hs.
  const program_result result =
      evaluate_in(dir, {"--obs", "obs", "--model", "m=model", "--out", "skill", "--quantity",
                        "buoys.IMEDS=Hsig", "--missing", "-9999", "--pairing", "nearest",
                        "--tolerance", "10m", "--dir-min-hs", "1.5", "--no-report"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(fs::exists(dir.file("skill/report.html")), false);
  EXPECT_EQ(result.err,
            "quillmore-evaluate: note: model/hs_m.nc is passed over: the IMEDS text file of the "
            "same name is read\n"
            "quillmore-evaluate: warning: observation station A: 1 value(s) out of time order; "
            "sorted\n");
  EXPECT_EQ(dir.read("skill/pairs-audit.csv"),
            "model,quantity,station,model_station,matched_by,distance_km,read,missing,"
            "outside_span,in_gap,below_dir_min_hs,paired,duplicates\n"
            "m,hs,A,A,name,,6,2,0,0,0,3,1\n"
            "m,dir,A,A,name,,3,0,0,0,1,2,0\n");
  // hs pairs (1, 1), (2, 2) and (3, 4), the last 10 min away; directions
  // where hs ≥ 1.5: residuals −20 and +10, a circular mean of −5.
  const std::string hs_row =
      ",3,2,2.33333,0.816497,1.24722,0.333333,0.57735,0.471405,0.333333,1,0.235702,0.981981,1.5,"
      "-0.666667,0.5,0.923077,2,2.8,2.9,2.98,2,3.6,3.8,3.96\n";
  // For the directions, rmse is √((400 + 100) / 2) ≈ 15.8114, mae is (20 + 10) / 2 = 15 and
  // max_error is 20.
  const std::string dir_row = ",2,,,,,-5,15.8114,,15,20,,,,,,,,,,,,,,\n";
  // For hs, the errors are 0, 0 and 1, so bias is 1/3 and rmse is √(1/3) ≈ 0.57735, for each
  // station and period alike because there is one station and one month.
  EXPECT_EQ(dir.read("skill/stats.csv"),
            "model,quantity,station,period,n,obs_mean,model_mean,obs_std,model_std,bias,rmse,"
            "urmse,mae,max_error,si,cc,slope,intercept,nse,willmott,obs_p50,obs_p90,obs_p95,"
            "obs_p99,model_p50,model_p90,model_p95,model_p99\n"
            "m,hs,A,all" +
                hs_row + "m,hs,A,2024-03" + hs_row + "m,hs,ALL,all" + hs_row + "m,hs,ALL,2024-03" +
                hs_row + "m,dir,A,all" + dir_row + "m,dir,A,2024-03" + dir_row + "m,dir,ALL,all" +
                dir_row + "m,dir,ALL,2024-03" + dir_row);
  // The observed peak of 3 at 02:00 meets the model's 4 at 02:10, giving ratio 1.333 and lag 10
  // min = 0.1667 h.
  EXPECT_EQ(result.out,
            "hs\n"
            "station  model  n    bias    rmse      si     cc\n"
            "A        m      3  0.3333  0.5774  0.2357  0.982\n"
            "ALL      m      3  0.3333  0.5774  0.2357  0.982\n"
            "\n"
            "dir\n"
            "station  model  n  bias   rmse  si  cc\n"
            "A        m      2    -5  15.81   -   -\n"
            "ALL      m      2    -5  15.81   -   -\n"
            "\n"
            "storm peaks (hs)\n"
            "station  model  storms  mean_ratio  mean_abs_lag_h\n"
            "A        m           1       1.333          0.1667\n");
}

// Observation times are shifted first, then kept in the window: here 00:20,
// 01:20 and 02:20, of which the last two are from 00:30 on.
TEST(evaluate_program, keeps_the_window_after_the_shift) {
  scratch_dir dir;
  fs::create_directory(dir.file("obs"));
  fs::create_directory(dir.file("model"));
  // Observations 1, 2 and 3 at 00:00, 01:00 and 02:00 become 00:20, 01:20 and 02:20 after the 20
  // min shift.
  dir.write("obs/hs.IMEDS", std::string(small_hs) + "2024 3 1 2 0 0 3\n");
  dir.write("model/hs.IMEDS",
            "% a\n% year month day hour min value\nM UTC\nA 10 20\n"
            "2024 3 1 0 20 5\n2024 3 1 1 20 6\n2024 3 1 2 20 7\n");
  // --to given as a bare date still keeps 02:20 on that day, and the audit's read 2 shows the
  // window is applied before observations are counted; the model hits 01:20 and 02:20 exactly with
  // 6 and 7.
  const program_result result =
      evaluate_in(dir, {"--obs", "obs", "--model", "model", "--out", "skill", "--obs-shift", "20m",
                        "--from", "2024-03-01T00:30", "--to", "2024-03-01", "--pairs"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.read("skill/pairs.csv"),
            "model,quantity,station,time,obs_value,model_value\n"
            "model,hs,A,2024-03-01 01:20:00,2,6\n"
            "model,hs,A,2024-03-01 02:20:00,3,7\n");
  EXPECT_EQ(dir.read("skill/pairs-audit.csv"),
            "model,quantity,station,model_station,matched_by,distance_km,read,missing,"
            "outside_span,in_gap,below_dir_min_hs,paired,duplicates\n"
            "model,hs,A,A,name,,2,0,0,0,0,2,0\n");
}

// The output directory, as the preparer's: one run at a time, the whole set
// or the one before, never a mix.

using testing_support::held_lock;

const std::vector<std::string> swan_run = {"--obs",     "obs",   "--model",
                                           "swan=swan", "--out", "skill"};

// Takes the vector by value, so swan_run itself is left unchanged.
std::vector<std::string> with(std::vector<std::string> arguments, const std::string& extra) {
  arguments.push_back(extra);
  return arguments;
}

TEST(evaluate_program, stops_at_once_while_another_run_holds_the_directory) {
  scratch_dir dir;
  write_observations(dir);
  write_swan(dir);
  fs::create_directory(dir.file("skill"));
  dir.write("skill/stats.csv", "from before\n");
  dir.write("skill/.quillmore.manifest", "stats.csv\n");
  // held_lock takes the directory's lock as another run would; the program must give up at once
  // with status 2, and the whole scratch directory, inputs included, must stay unchanged.
  held_lock lock(dir.file("skill"));
  ASSERT_TRUE(lock.locked());
  const auto before = snapshot(dir.path());
  const program_result result = evaluate_in(dir, swan_run);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err, "quillmore-evaluate: another run is writing to skill\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(snapshot(dir.path()), before);
}

// Files of the set before that this run does not write go, and are named;
// a directory that holds another program's set is not touched.
TEST(evaluate_program, removes_what_the_run_before_wrote_and_this_one_does_not) {
  scratch_dir dir;
  write_observations(dir);
  write_swan(dir);
  // The first run writes pairs.csv and report.html; the second asks for neither, so both are
  // removed and named on stderr, while notes.txt, which no manifest lists, stays.
  ASSERT_EQ(evaluate_in(dir, with(swan_run, "--pairs")).exit_status, 0);
  ASSERT_TRUE(fs::exists(dir.file("skill/pairs.csv")));
  dir.write("skill/notes.txt", "the user's\n");
  program_result result = evaluate_in(dir, with(swan_run, "--no-report"));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err,
            "quillmore-evaluate: removed pairs.csv (an earlier run wrote it; this one did not)\n"
            "quillmore-evaluate: removed report.html (an earlier run wrote it; this one did "
            "not)\n");
  auto left = snapshot(dir.file("skill"));
  EXPECT_EQ(left.at(".quillmore.manifest"), "pairs-audit.csv\npeaks.csv\nstats.csv\n");
  left.erase("pairs-audit.csv");
  left.erase("peaks.csv");
  left.erase("stats.csv");
  EXPECT_EQ(left, (std::map<std::string, std::string>{
                      {".quillmore.manifest", "pairs-audit.csv\npeaks.csv\nstats.csv\n"},
                      {"notes.txt", "the user's\n"}}));

  fs::remove_all(dir.file("skill"));
  fs::create_directory(dir.file("skill"));
  // A manifest naming NDBC_Stations.txt, a file this program does not write, marks the directory
  // as holding another program's set: the run stops with status 2 and changes nothing.
  dir.write("skill/NDBC_Stations.txt", "1\n41001 -72.25 34.5 41001_obs.txt\n");
  dir.write("skill/.quillmore.manifest", "NDBC_Stations.txt\nreport.html\n");
  const auto before = snapshot(dir.path());
  result = evaluate_in(dir, swan_run);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err,
            "quillmore-evaluate: --out skill holds the files of another program (its "
            ".quillmore.manifest names NDBC_Stations.txt): choose another directory\n");
  EXPECT_EQ(snapshot(dir.path()), before);
}

// A commit that fails or ends at a rename is finished by the next run, which
// then writes its own set: the same as a clean run's.
TEST(evaluate_program, a_commit_cut_short_is_finished_by_the_next_run) {
  scratch_dir clean;
  write_observations(clean);
  write_swan(clean);
  ASSERT_EQ(evaluate_in(clean, with(swan_run, "--pairs")).exit_status, 0);
  // The reference set, as written by a clean run with --pairs.
  const auto clean_set = snapshot(clean.file("skill"));

  struct test_case {
    std::string fault;
    int status;
    std::string err;
  };
  // The renames: stats.csv, peaks.csv, pairs-audit.csv, pairs.csv, report.html,
  // the manifest.
  const test_case cases[] = {
      {"fail:2", 2,
       "quillmore-evaluate: cannot rename skill/.quillmore-prepare.stage/peaks.csv to "
       "skill/peaks.csv: Input/output error (QUILLMORE_PREPARE_COMMIT_FAULT)\n"
       "  the next run that writes to skill finishes this commit\n"},
      {"stop:4", 137, ""},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.fault);
    scratch_dir dir;
    write_observations(dir);
    write_swan(dir);
    // A first run without --pairs leaves a committed set, so the interrupted commit is replacing
    // an older set.
    ASSERT_EQ(evaluate_in(dir, swan_run).exit_status, 0);
    program_result result =
        evaluate_in(dir, with(swan_run, "--pairs"), {{"QUILLMORE_PREPARE_COMMIT_FAULT", c.fault}});
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(fs::exists(dir.file("skill/.quillmore.journal")));
    // The next run finishes the old commit, reports that it did so, and then writes its own set,
    // which must equal the clean run's set.
    result = evaluate_in(dir, with(swan_run, "--pairs"));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err,
              "quillmore-evaluate: finished the commit that an interrupted run left in skill\n");
    EXPECT_EQ(snapshot(dir.file("skill")), clean_set);
  }
}

TEST(evaluate_program, a_full_disk_stops_the_run_and_leaves_the_directory_as_it_was) {
  scratch_dir dir;
  write_observations(dir);
  write_swan(dir);
  testing_support::small_disk disk(dir.file("skill"));
  // small_disk mounts a 64k filesystem at skill; when it cannot, mount_it returns the reason and
  // the test is skipped.
  if (std::string why = disk.mount_it("64k"); !why.empty()) GTEST_SKIP() << why;
  dir.write("skill/stats.csv", "from before\n");
  dir.write("skill/.quillmore.manifest", "stats.csv\n");
  const auto before = snapshot(dir.path());
  const program_result result = evaluate_in(dir, swan_run);  // the page does not fit
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.err,
            "quillmore-evaluate: cannot write skill/report.html: No space left on device\n");
  EXPECT_EQ(result.out, "");
  // The whole scratch directory must match the snapshot, so the old stats.csv and manifest are
  // untouched and no staging file is left behind.
  EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace
