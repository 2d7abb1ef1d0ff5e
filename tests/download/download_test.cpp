// Process tests of quillmore-prepare --download against a stand-in for NDBC's
// data service on 127.0.0.1 (ndbc_server.py beside this file): which files a
// window asks for, what a 404, an HTML page, a dropped connection, a server
// error and a silent server do, the cache across runs, and --offline. The
// served files are ours, a few lines each. "Now" is fixed through the
// preparer's testing variable, and retries wait 10 ms.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/gzip.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"

namespace fs = std::filesystem;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::run_options;
using testing_support::scratch_dir;
using testing_support::write_file;

namespace {

constexpr const char* now = "2026-03-15T12:00";  // 45 days back: 2026-01-29 12:00

using testing_support::gzip;

// A yearly-layout file (yearly, monthly and current-month files) with one
// record per time given ("2025 12 05 00 00"); every record has waves.
std::string yearly(const std::vector<std::string>& times) {
  std::string text =
      "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS  TIDE\n"
      "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC   mi    ft\n";
  for (const std::string& t : times)
    text += t + " 230  6.5  7.5  1.50 10.00  6.30 200 1013.0   9.8  11.0 999.0 99.0 99.00\n";
  return text;
}

std::string realtime(const std::vector<std::string>& times) {
  std::string text =
      "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS PTDY  "
      "TIDE\n"
      "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC  nmi  hPa    "
      "ft\n";
  for (const std::string& t : times)
    text += t + " 200  5.0  6.0   1.2     9   6.1 190 1012.0  10.1  11.2    MM   MM +0.4    MM\n";
  return text;
}

// The observation lines the preparer writes for the records above.
std::string from_yearly(const std::string& station, const std::string& time) {
  return station + " " + time +
         " 230 6.5 7.5 1.50 10.00 6.30 200 1013.0 9.8 11.0 -999 -999 -999 -999 1.50 -999 10.00 "
         "6.30 200\n";
}
std::string from_realtime(const std::string& station, const std::string& time) {
  return station + " " + time +
         " 200 5.0 6.0 1.2 9 6.1 190 1012.0 10.1 11.2 -999 -999 +0.4 -999 1.2 -999 9 6.1 190\n";
}

constexpr std::string_view station_table =
    "# STATION_ID | OWNER | TTYPE | HULL | NAME | PAYLOAD | LOCATION | TIMEZONE | FORECAST | NOTE\n"
    "# | | | | | | | | | \n"
    "41001|N|3-meter discus buoy|3DV10|Off the cape|AMPS|34.500 N 72.250 W (34&#176;30'0\" N "
    "72&#176;15'0\" W)|E||\n"
    "41002|N|3-meter discus buoy|3DV11|South of the cape|AMPS|31.750 N 74.800 W (31&#176;45'0\" N "
    "74&#176;48'0\" W)|E||\n"
    "51001|N|3-meter discus buoy|3DV12|Northwest of the islands|AMPS|23.400 N 162.100 W "
    "(23&#176;24'0\" N 162&#176;6'0\" W)|H||\n";

// The files of station 41001 that most tests serve: 2023 to 2025 yearly,
// January 2026, March 2026 so far and the realtime file. February 2026 is
// not on the server.
std::map<std::string, std::string> served_41001() {
  return {
      {"data/stations/station_table.txt", std::string(station_table)},
      {"data/historical/stdmet/41001h2023.txt.gz", gzip(yearly({"2023 07 01 00 00"}))},
      {"data/historical/stdmet/41001h2024.txt.gz", gzip(yearly({"2024 07 01 00 00"}))},
      {"data/historical/stdmet/41001h2025.txt.gz",
       gzip(yearly({"2025 07 01 00 00", "2025 12 05 00 00"}))},
      {"data/stdmet/Jan/4100112026.txt.gz", gzip(yearly({"2026 01 10 00 00"}))},
      {"data/stdmet/Mar/41001.txt", yearly({"2026 03 01 00 00"})},
      {"data/realtime2/41001.txt", realtime({"2026 03 14 12 00", "2026 03 01 00 00"})},
  };
}

// The stand-in service: a folder of files, behaviours for some paths, and
// the server process, ended when the object goes.
class ndbc_service {
 public:
  explicit ndbc_service(const std::map<std::string, std::string>& files,
                        const std::map<std::string, std::string>& rules = {}) {
    for (const auto& [path, bytes] : files) {
      fs::create_directories(fs::path(dir_.file("served/" + path)).parent_path());
      dir_.write("served/" + path, bytes);
    }
    set_rules(rules);
    dir_.write("log", "");
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::string script = std::string(QUILLMORE_TEST_DIR) + "/download/ndbc_server.py";
      std::string root = dir_.file("served"), log = dir_.file("log"),
                  rules_path = dir_.file("rules");
      execl(QUILLMORE_PYTHON3, QUILLMORE_PYTHON3, script.c_str(), root.c_str(), log.c_str(),
            rules_path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    EXPECT_FALSE(line.empty()) << "the test server did not start";
    address_ = "http://127.0.0.1:" + line;
  }
  ~ndbc_service() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  ndbc_service(const ndbc_service&) = delete;
  ndbc_service& operator=(const ndbc_service&) = delete;

  // What some paths get from the next request on (see ndbc_server.py); a
  // "once" behaviour counts from here.
  void set_rules(const std::map<std::string, std::string>& rules) {
    std::string text = "# " + std::to_string(++rule_sets_) + "\n";
    for (const auto& [path, behaviour] : rules) text += "/" + path + " " + behaviour + "\n";
    dir_.write("rules", text);
  }

  const std::string& address() const { return address_; }
  std::string url(const std::string& path) const { return address_ + "/" + path; }

  // "PATH COUNT" lines, in path order, for the requests since the last call.
  std::string requests() {
    std::map<std::string, int> counts;
    std::string log = dir_.read("log");
    for (std::size_t start = 0; start < log.size();) {
      std::size_t end = log.find('\n', start);
      ++counts[log.substr(start, end - start)];
      start = end + 1;
    }
    std::string text;
    for (const auto& [path, n] : counts)
      if (n > seen_[path]) text += path + " " + std::to_string(n - seen_[path]) + "\n";
    seen_ = counts;
    return text;
  }

 private:
  scratch_dir dir_;
  pid_t pid_ = -1;
  std::string address_;
  std::map<std::string, int> seen_;
  int rule_sets_ = 0;
};

program_result prepare(const scratch_dir& dir, std::vector<std::string> arguments,
                       std::vector<std::pair<std::string, std::string>> environment = {}) {
  run_options options;
  options.program = QUILLMORE_PREPARE_BINARY;
  options.arguments = std::move(arguments);
  options.environment = {{"QUILLMORE_PREPARE_NOW", now},
                         {"QUILLMORE_PREPARE_RETRY_DELAY_MS", "10"}};
  for (auto& e : environment) options.environment.push_back(std::move(e));
  return testing_support::run_program(dir.path(), options);
}

std::vector<std::string> downloading(const ndbc_service& service, const std::string& from,
                                     std::vector<std::string> more) {
  std::vector<std::string> arguments = {
      "--download", "--ndbc-url", service.address(), "--from", from, "--out", "out"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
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

// The files of a run but its page, which names the run's own command line.
std::map<std::string, std::string> data_files(std::map<std::string, std::string> files) {
  files.erase("report.html");
  return files;
}

std::vector<std::string> names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> list;
  for (const auto& [name, bytes] : files) list.push_back(name);
  return list;
}

const std::string report_head =
    "station  files       read    written    dupl  differ   no-wave    window    no-hs    no-tp    "
    "no-tm   no-dir  zero-fill   range   spike   stuck  first             last\n";
const std::string report_tail =
    "  dupl: dropped, another record has the same time (differ: with a wave value the record it "
    "lost to lacks or gives otherwise)\n"
    "  no-wave: left out, no wave value; window: left out by --from/--to; no-hs .. no-dir: written "
    "as -999, masked values included\n"
    "  zero-fill .. stuck: values each quality check caught (--qc; listed in qc.csv)\n"
    "quillmore-prepare: quality control (--qc standard): zero-fill masked 0 values, range masked 0 "
    "values, spike flagged 0 values, stuck flagged 0 values\n";

TEST(download, a_window_asks_for_yearly_files_the_finished_months_the_current_month_and_realtime) {
  // 41001 has no yearly file for 2025 yet (NDBC's listing says so), so its
  // months are asked for, of which November is not there; February 2026 is
  // not there either. 41002, inside the box too, has nothing at all; 51001
  // lies outside. A box reads both of NDBC's lists of positions.
  ndbc_service service({
      {"data/stations/station_table.txt", std::string(station_table)},
      {"activestations.xml",
       "<stations>\n  <station id=\"41001\" lat=\"34.5\" lon=\"-72.25\" name=\"Off the cape\"/>\n"
       "</stations>\n"},
      {"data/historical/stdmet/51001h2020.txt.gz", gzip(yearly({"2020 07 01 00 00"}))},
      {"data/stdmet/Dec/41001c2025.txt.gz", gzip(yearly({"2025 12 05 00 00"}))},
      {"data/stdmet/Jan/4100112026.txt.gz", gzip(yearly({"2026 01 10 00 00"}))},
      {"data/stdmet/Mar/41001.txt", yearly({"2026 03 01 00 00"})},
      {"data/realtime2/41001.txt", realtime({"2026 03 14 12 00", "2026 03 01 00 00"})},
  });
  scratch_dir dir;
  program_result r = prepare(
      dir, downloading(service, "2025-11-01", {"--cache", "cache", "--bbox", "-80,30,-70,40"}));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(service.requests(),
            "/activestations.xml 1\n"
            "/data/historical/stdmet/ 1\n"
            "/data/realtime2/41001.txt 1\n"
            "/data/realtime2/41002.txt 1\n"
            "/data/stations/station_table.txt 1\n"
            "/data/stdmet/Dec/41001c2025.txt.gz 1\n"
            "/data/stdmet/Dec/41002c2025.txt.gz 1\n"
            "/data/stdmet/Feb/4100122026.txt.gz 1\n"
            "/data/stdmet/Feb/4100222026.txt.gz 1\n"
            "/data/stdmet/Jan/4100112026.txt.gz 1\n"
            "/data/stdmet/Jan/4100212026.txt.gz 1\n"
            "/data/stdmet/Mar/41001.txt 1\n"
            "/data/stdmet/Mar/41002.txt 1\n"
            "/data/stdmet/Nov/41001b2025.txt.gz 1\n"
            "/data/stdmet/Nov/41002b2025.txt.gz 1\n");
  EXPECT_EQ(r.err,
            "quillmore-prepare: 41001: no yearly file for 2025 (the months of 2025 instead); no "
            "monthly file for Nov 2025, Feb 2026\n"
            "quillmore-prepare: 41002: no yearly file for 2025 (the months of 2025 instead); no "
            "monthly file for Nov 2025-Feb 2026; no current-month file; no realtime file\n"
            "quillmore-prepare: 8 files not on the server (404); --verbose lists each address\n"
            "quillmore-prepare: 2 stations, 15 files: 0 from the cache, 7 downloaded (0.0 MB "
            "in 15 requests), 8 not on the server\n" +
                report_head +
                "41001        4          5          4       1       1         0         0        0 "
                "       0        0        0          0       0       0       0  2025-12-05 00:00  "
                "2026-03-14 12:00\n"
                "total        4          5          4       1       1         0         0        0 "
                "       0        0        0          0       0       0       0  2025-12-05 00:00  "
                "2026-03-14 12:00\n" +
                report_tail +
                "quillmore-prepare: read 4 files (0.0 MB); wrote out with 1 station and "
                "out/report.html\n");
  // March 1st is in the current-month file and in the realtime file, with
  // another wave height: the current month's (a checked copy) is kept.
  EXPECT_EQ(dir.read("out/NDBC_Stations.txt"), "1\n41001 -72.25 34.5 41001_obs.txt\n");
  EXPECT_EQ(dir.read("out/41001_obs.txt"), from_yearly("41001", "2025 12 05 00 00") +
                                               from_yearly("41001", "2026 01 10 00 00") +
                                               from_yearly("41001", "2026 03 01 00 00") +
                                               from_realtime("41001", "2026 03 14 12 00"));
}

// Lines of text, sorted.
std::string in_path_order(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const std::string& line : lines) sorted += line;
  return sorted;
}

TEST(download, the_window_decides_which_files_are_asked_for) {
  struct test_case {
    const char* from;
    const char* to;  // empty: now
    const char* requests;
  };
  const test_case cases[] = {
      {"2023-05-01", "2023-08-31",
       "/data/historical/stdmet/ 1\n/data/historical/stdmet/41001h2023.txt.gz 1\n"},
      {"2023-12-31", "2024-07-01",
       "/data/historical/stdmet/ 1\n/data/historical/stdmet/41001h2023.txt.gz 1\n"
       "/data/historical/stdmet/41001h2024.txt.gz 1\n"},
      // A year the listing lacks is not asked for.
      {"2021-06-01", "2023-08-31",
       "/data/historical/stdmet/ 1\n/data/historical/stdmet/41001h2023.txt.gz 1\n"},
      // Last year's file is out: no months of last year.
      {"2025-12-01", "",
       "/data/historical/stdmet/ 1\n/data/historical/stdmet/41001h2025.txt.gz 1\n"
       "/data/realtime2/41001.txt 1\n"
       "/data/stdmet/Feb/4100122026.txt.gz 1\n/data/stdmet/Jan/4100112026.txt.gz 1\n"
       "/data/stdmet/Mar/41001.txt 1\n"},
      // The realtime file reaches back 45 days, to 2026-01-29 12:00.
      {"2026-01-01", "2026-01-28", "/data/stdmet/Jan/4100112026.txt.gz 1\n"},
      {"2026-01-01", "2026-01-29",
       "/data/realtime2/41001.txt 1\n/data/stdmet/Jan/4100112026.txt.gz 1\n"},
      // A window past now ends now.
      {"2026-03-01", "2027-06-30", "/data/realtime2/41001.txt 1\n/data/stdmet/Mar/41001.txt 1\n"},
  };
  ndbc_service service(served_41001());
  for (const test_case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    scratch_dir dir;
    std::vector<std::string> more = {"--cache", "cache", "--station", "41001", "--keep-empty"};
    if (c.to[0] != '\0') more.insert(more.end(), {"--to", c.to});
    program_result r = prepare(dir, downloading(service, c.from, more));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(service.requests(),
              in_path_order("/data/stations/station_table.txt 1\n" + std::string(c.requests)));
  }
}

// The preparer's report of one station's records, from "read N files" back:
// `files` files of one record each, all written, times from `first` to `last`.
std::string one_record_per_file(int files, const std::string& first, const std::string& last) {
  const std::string n = std::to_string(files);
  const std::string row = "        " + n + "          " + n + "          " + n +
                          "       0       0         0         0        0        0        0"
                          "        0          0       0       0       0  " +
                          first + "  " + last + "\n";
  return report_head + "41001" + row + "total" + row + report_tail + "quillmore-prepare: read " +
         n + (files == 1 ? " file" : " files") +
         " (0.0 MB); wrote out with 1 station and out/report.html\n";
}

// The window 2021-06-01 to 2024-12-31 of 41001, whose 2021 and 2022 are not
// on the server: with NDBC's listing of yearly files only 2023 and 2024 are
// asked for; without one (not there, an HTML page that names no yearly file,
// a server error) every year is, with a warning first. Either way one line
// says what the station lacks; --verbose adds each address.
TEST(download, the_listing_of_yearly_files_spares_the_requests_for_years_it_lacks) {
  const std::string listing = "data/historical/stdmet/";
  struct test_case {
    const char* name;
    const char* behaviour;  // of the listing's address; empty: served
    std::vector<std::string> options;
    std::string warning;             // after "quillmore-prepare: warning: ", up to the address
    std::string why;                 // after the address
    std::vector<std::string> cache;  // the names in the cache afterwards
  };
  const std::string instead = "; every year's file is asked for instead";
  const std::vector<std::string> probed = {"data/historical/stdmet/.41001h2021.txt.gz.404",
                                           "data/historical/stdmet/.41001h2022.txt.gz.404",
                                           "data/historical/stdmet/41001h2023.txt.gz",
                                           "data/historical/stdmet/41001h2024.txt.gz"};
  auto with = [&](std::vector<std::string> names) {
    names.insert(names.end(), probed.begin(), probed.end());
    std::sort(names.begin(), names.end());
    return names;
  };
  const test_case cases[] = {
      {"a listing",
       "",
       {},
       "",
       "",
       {"data/historical/stdmet/41001h2023.txt.gz", "data/historical/stdmet/41001h2024.txt.gz",
        "data/historical/stdmet/index.html"}},
      {"a listing, --verbose",
       "",
       {"--verbose"},
       "",
       "",
       {"data/historical/stdmet/41001h2023.txt.gz", "data/historical/stdmet/41001h2024.txt.gz",
        "data/historical/stdmet/index.html"}},
      {"no listing",
       "missing",
       {},
       "the listing of yearly files is not on the server (404): ",
       instead,
       with({"data/historical/stdmet/.index.html.404"})},
      {"no listing, --verbose",
       "missing",
       {"--verbose"},
       "the listing of yearly files is not on the server (404): ",
       instead,
       with({"data/historical/stdmet/.index.html.404"})},
      {"a page that names no yearly file, not kept",
       "html",
       {},
       "the listing of yearly files ",
       " names no yearly file (<id>h<yyyy>.txt.gz)" + instead,
       with({})},
      {"a server error",
       "error",
       {"--retries", "0"},
       "cannot have the listing of yearly files ",
       ": the server answered HTTP 503" + instead,
       with({})},
  };
  ndbc_service service(served_41001());
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> rules;
    if (c.behaviour[0] != '\0') rules[listing] = c.behaviour;
    service.set_rules(rules);
    scratch_dir dir;
    std::vector<std::string> more = {
        "--cache",    "cache",          "--station", "41001",      "--to",
        "2024-12-31", "--station-list", "none",      "--position", "41001,34.5,-72.25"};
    more.insert(more.end(), c.options.begin(), c.options.end());
    program_result r = prepare(dir, downloading(service, "2021-06-01", more));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const bool listed = c.warning.empty();
    const bool verbose = !c.options.empty() && c.options[0] == "--verbose";
    EXPECT_EQ(service.requests(), "/" + listing + " 1\n" +
                                      (listed ? ""
                                              : "/data/historical/stdmet/41001h2021.txt.gz 1\n"
                                                "/data/historical/stdmet/41001h2022.txt.gz 1\n") +
                                      "/data/historical/stdmet/41001h2023.txt.gz 1\n"
                                      "/data/historical/stdmet/41001h2024.txt.gz 1\n");
    std::string err;
    if (!listed)
      err += "quillmore-prepare: warning: " + c.warning + service.url(listing) + c.why + "\n";
    if (!listed && verbose)
      err += "quillmore-prepare: not on the server (404): " +
             service.url("data/historical/stdmet/41001h2021.txt.gz") +
             "\nquillmore-prepare: not on the server (404): " +
             service.url("data/historical/stdmet/41001h2022.txt.gz") + "\n";
    err += "quillmore-prepare: 41001: no yearly file for 2021-2022\n";
    if (!listed)
      err += std::string("quillmore-prepare: 2 files not on the server (404)") +
             (verbose ? "" : "; --verbose lists each address") + "\n";
    err += listed ? "quillmore-prepare: 1 station, 3 files: 0 from the cache, 3 downloaded (0.0 MB "
                    "in 3 requests), 0 not on the server\n"
                  : "quillmore-prepare: 1 station, 4 files: 0 from the cache, 2 downloaded (0.0 MB "
                    "in 5 requests), 2 not on the server\n";
    err += one_record_per_file(2, "2023-07-01 00:00", "2024-07-01 00:00");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(names(snapshot(dir.file("cache"))), c.cache);
  }
}

// The listing is kept for a day like the station lists, a 404 of it for a
// day like any other; --offline takes it at any age, and without it in the
// cache looks for every year's file there.
TEST(download, the_listing_is_kept_for_a_day_and_offline_goes_without_it) {
  ndbc_service service(served_41001());
  scratch_dir dir;
  std::vector<std::string> arguments =
      downloading(service, "2021-06-01",
                  {"--cache", "cache", "--station", "41001", "--to", "2024-12-31", "--station-list",
                   "none", "--position", "41001,34.5,-72.25"});
  ASSERT_EQ(prepare(dir, arguments).exit_status, 0);
  EXPECT_EQ(service.requests(),
            "/data/historical/stdmet/ 1\n/data/historical/stdmet/41001h2023.txt.gz 1\n"
            "/data/historical/stdmet/41001h2024.txt.gz 1\n");
  const std::string from_cache =
      "quillmore-prepare: 41001: no yearly file for 2021-2022\n"
      "quillmore-prepare: 1 station, 3 files: 3 from the cache, 0 downloaded (0.0 MB in 0 "
      "requests), 0 not on the server\n" +
      one_record_per_file(2, "2023-07-01 00:00", "2024-07-01 00:00");
  program_result second = prepare(dir, arguments);
  EXPECT_EQ(second.exit_status, 0) << second.err;
  EXPECT_EQ(service.requests(), "");
  EXPECT_EQ(second.err, from_cache);

  const fs::path index = dir.file("cache/data/historical/stdmet/index.html");
  fs::last_write_time(index, fs::last_write_time(index) - std::chrono::hours(25));
  std::vector<std::string> offline = arguments;
  offline.push_back("--offline");
  program_result old = prepare(dir, offline);
  EXPECT_EQ(old.exit_status, 0) << old.err;
  EXPECT_EQ(service.requests(), "");
  EXPECT_EQ(old.err, from_cache);
  ASSERT_EQ(prepare(dir, arguments).exit_status, 0);
  EXPECT_EQ(service.requests(), "/data/historical/stdmet/ 1\n");

  // Offline without the listing: every year is looked for in the cache.
  fs::remove(index);
  program_result without = prepare(dir, offline);
  EXPECT_EQ(without.exit_status, 3);
  EXPECT_EQ(service.requests(), "");
  EXPECT_EQ(without.err,
            "quillmore-prepare: warning: cannot have the listing of yearly files " +
                service.url("data/historical/stdmet/") +
                ": not in the cache (--offline); every year's file is asked for instead\n"
                "quillmore-prepare: cannot have " +
                service.url("data/historical/stdmet/41001h2021.txt.gz") +
                ": not in the cache (--offline)\n"
                "quillmore-prepare: cannot have " +
                service.url("data/historical/stdmet/41001h2022.txt.gz") +
                ": not in the cache (--offline)\n"
                "quillmore-prepare: 1 station, 4 files: 2 from the cache, 0 downloaded (0.0 MB in "
                "0 requests), 0 not on the server, 2 could not be had\n"
                "quillmore-prepare: 2 files could not be had; nothing was prepared (what came is "
                "kept in the cache; --keep-going prepares without the missing files)\n");

  // A listing that was not on the server is asked for again a day later.
  service.set_rules({{"data/historical/stdmet/", "missing"}});
  ASSERT_EQ(prepare(dir, arguments).exit_status, 0);
  EXPECT_EQ(service.requests(),
            "/data/historical/stdmet/ 1\n/data/historical/stdmet/41001h2021.txt.gz 1\n"
            "/data/historical/stdmet/41001h2022.txt.gz 1\n");
  program_result remembered = prepare(dir, arguments);
  EXPECT_EQ(service.requests(), "");
  EXPECT_EQ(remembered.err.substr(0, remembered.err.find('\n') + 1),
            "quillmore-prepare: warning: the listing of yearly files is not on the server (404, "
            "remembered from an earlier run): " +
                service.url("data/historical/stdmet/") +
                "; every year's file is asked for instead\n");
  const fs::path marker = dir.file("cache/data/historical/stdmet/.index.html.404");
  fs::last_write_time(marker, fs::last_write_time(marker) - std::chrono::hours(25));
  service.set_rules({});
  ASSERT_EQ(prepare(dir, arguments).exit_status, 0);
  EXPECT_EQ(service.requests(), "/data/historical/stdmet/ 1\n");
}

// What goes wrong with one file: the window 2025-12-01 to 2026-01-20 needs
// the yearly file of 2025 and the monthly file of January 2026, and the
// server misbehaves on the latter.
TEST(download, a_file_that_cannot_be_had_is_retried_or_reported_and_never_cached_half) {
  const std::string january = "data/stdmet/Jan/4100112026.txt.gz";
  struct test_case {
    const char* name;
    const char* behaviour;
    std::vector<std::string> options;
    int status;
    int requests;                      // of the January file
    std::string reason;                // empty: the file came
    std::string megabytes = "0.0 MB";  // received in all, the failed requests' too
  };
  const test_case cases[] = {
      {"dropped mid-file, then whole", "drop-once", {}, 0, 2, ""},
      {"dropped mid-file, no retry",
       "drop-once",
       {"--retries", "0"},
       3,
       1,
       "the connection closed before the end of the file"},
      {"cut short without a length, then whole", "cut-once", {}, 0, 2, ""},
      {"cut short without a length, no retry",
       "cut-once",
       {"--retries", "0"},
       3,
       1,
       "the file came cut short or damaged (not a whole gzip file)"},
      {"a server error, then the file", "error-once", {}, 0, 2, ""},
      {"server errors every time",
       "error",
       {"--retries", "2"},
       3,
       3,
       "the server answered HTTP 503 (3 tries)"},
      {"an HTML page", "html", {}, 3, 1, "an HTML page came where a text file was expected"},
      {"an HTML page, going on",
       "html",
       {"--keep-going"},
       0,
       1,
       "an HTML page came where a text file was expected"},
      {"a server that says nothing",
       "slow",
       {"--timeout", "1", "--retries", "0"},
       3,
       1,
       "too slow or silent for 1 s (--timeout)"},
      {"a server that drips a byte every 0.4 s",
       "drip",
       {"--timeout", "2", "--retries", "0"},
       3,
       1,
       "too slow or silent for 2 s (--timeout)"},
      {"a body without end",
       "endless",
       {"--max-file-size", "1"},
       3,
       1,
       "larger than 1 MB (--max-file-size); cut off",
       "1.0 MB"},
      {"a redirect to another scheme",
       "to-ftp",
       {},
       3,
       1,
       "the server sent it to an address that is neither http nor https"},
  };
  ndbc_service service(served_41001());
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    service.set_rules({{january, c.behaviour}});
    scratch_dir dir;
    std::vector<std::string> more = {
        "--cache",    "cache",          "--station", "41001",      "--to",
        "2026-01-20", "--station-list", "none",      "--position", "41001,34.5,-72.25"};
    more.insert(more.end(), c.options.begin(), c.options.end());
    program_result r = prepare(dir, downloading(service, "2025-12-01", more));
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(service.requests(),
              "/data/historical/stdmet/ 1\n/data/historical/stdmet/41001h2025.txt.gz 1\n/" +
                  january + " " + std::to_string(c.requests) + "\n");
    const bool came = c.reason.empty();
    const bool going_on = c.status == 0;
    std::string err;
    if (!came) {
      err += going_on ? "quillmore-prepare: warning: cannot have " + service.url(january) + ": " +
                            c.reason + "; going on without it\n"
                      : "quillmore-prepare: cannot have " + service.url(january) + ": " + c.reason +
                            "\n";
    }
    err += "quillmore-prepare: 1 station, 3 files: 0 from the cache, " +
           std::string(came ? "3" : "2") + " downloaded (" + c.megabytes + " in " +
           std::to_string(2 + c.requests) + " requests), 0 not on the server" +
           (came ? "" : ", 1 could not be had") + "\n";
    std::map<std::string, std::string> cached = {
        {"data/historical/stdmet/41001h2025.txt.gz",
         served_41001()["data/historical/stdmet/41001h2025.txt.gz"]}};
    if (came) cached[january] = served_41001()[january];
    if (going_on) {
      const std::string files = came ? "2" : "1";
      const std::string last = came ? "2026-01-10 00:00" : "2025-12-05 00:00";
      err += report_head + "41001        " + files + "          " + (came ? "3" : "2") +
             "          " + files +
             "       0       0         0         1        0        0        0        0          0  "
             "     0       0       0  2025-12-05 00:00  " +
             last + "\ntotal        " + files + "          " + (came ? "3" : "2") + "          " +
             files +
             "       0       0         0         1        0        0        0        0          0  "
             "     0       0       0  2025-12-05 00:00  " +
             last + "\n" + report_tail + "quillmore-prepare: read " +
             (came ? "2 files" : "1 file") +
             " (0.0 MB); wrote out with 1 station and out/report.html\n";
      EXPECT_EQ(dir.read("out/41001_obs.txt"),
                from_yearly("41001", "2025 12 05 00 00") +
                    (came ? from_yearly("41001", "2026 01 10 00 00") : std::string()));
    } else {
      err +=
          "quillmore-prepare: 1 file could not be had; nothing was prepared (what came is kept "
          "in the cache; --keep-going prepares without the missing files)\n";
      EXPECT_FALSE(fs::exists(dir.file("out")));
    }
    EXPECT_EQ(r.err, err);
    // Nothing half, no temporary file, no 404 marker; the listing of yearly
    // files is the server's page.
    std::map<std::string, std::string> in_cache = snapshot(dir.file("cache"));
    EXPECT_EQ(in_cache.erase("data/historical/stdmet/index.html"), 1u);
    EXPECT_EQ(in_cache, cached);
  }
}

TEST(download, a_second_run_takes_the_files_from_the_cache_until_they_are_due_again) {
  ndbc_service service(served_41001());
  scratch_dir dir;
  // The default cache: $XDG_CACHE_HOME/quillmore.
  const std::vector<std::pair<std::string, std::string>> cache_home = {
      {"XDG_CACHE_HOME", dir.file("xdg")}};
  const std::vector<std::string> arguments =
      downloading(service, "2025-12-01", {"--station", "41001"});
  program_result first = prepare(dir, arguments, cache_home);
  EXPECT_EQ(first.exit_status, 0) << first.err;
  const std::string all_requests =
      "/data/historical/stdmet/ 1\n/data/historical/stdmet/41001h2025.txt.gz 1\n"
      "/data/realtime2/41001.txt 1\n"
      "/data/stations/station_table.txt 1\n/data/stdmet/Feb/4100122026.txt.gz 1\n"
      "/data/stdmet/Jan/4100112026.txt.gz 1\n/data/stdmet/Mar/41001.txt 1\n";
  EXPECT_EQ(service.requests(), all_requests);
  const std::string cache = dir.file("xdg/quillmore");
  EXPECT_EQ(names(snapshot(cache)),
            (std::vector<std::string>{
                "data/historical/stdmet/41001h2025.txt.gz", "data/historical/stdmet/index.html",
                "data/realtime2/41001.txt", "data/stations/station_table.txt",
                "data/stdmet/Feb/.4100122026.txt.gz.404", "data/stdmet/Jan/4100112026.txt.gz",
                "data/stdmet/Mar/41001.txt"}));
  const std::map<std::string, std::string> out = snapshot(dir.file("out"));

  program_result second = prepare(dir, arguments, cache_home);
  EXPECT_EQ(second.exit_status, 0) << second.err;
  EXPECT_EQ(service.requests(), "");
  EXPECT_EQ(second.err,
            "quillmore-prepare: 41001: no monthly file for Feb 2026\n"
            "quillmore-prepare: 1 file not on the server (404), 1 remembered from an earlier run; "
            "--verbose lists each address\n"
            "quillmore-prepare: 1 station, 7 files: 6 from the cache, 0 downloaded (0.0 MB in 0 "
            "requests), 1 not on the server\n" +
                report_head +
                "41001        4          6          4       1       1         0         1        0 "
                "       0        0        0          0       0       0       0  2025-12-05 00:00  "
                "2026-03-14 12:00\n"
                "total        4          6          4       1       1         0         1        0 "
                "       0        0        0          0       0       0       0  2025-12-05 00:00  "
                "2026-03-14 12:00\n" +
                report_tail +
                "quillmore-prepare: read 4 files (0.0 MB); wrote out with 1 station and "
                "out/report.html\n");
  EXPECT_EQ(snapshot(dir.file("out")), out);

  // Two hours later the current month and the realtime file are due again;
  // two days later the 404, the station list and the listing of yearly files
  // too. Yearly and monthly files never are.
  auto age = [&](const std::string& name, std::chrono::hours by) {
    fs::path path = cache + "/" + name;
    fs::last_write_time(path, fs::last_write_time(path) - by);
  };
  age("data/realtime2/41001.txt", std::chrono::hours(2));
  age("data/stdmet/Mar/41001.txt", std::chrono::hours(2));
  age("data/stdmet/Jan/4100112026.txt.gz", std::chrono::hours(24 * 400));
  program_result third = prepare(dir, arguments, cache_home);
  EXPECT_EQ(third.exit_status, 0) << third.err;
  EXPECT_EQ(service.requests(), "/data/realtime2/41001.txt 1\n/data/stdmet/Mar/41001.txt 1\n");
  age("data/stdmet/Feb/.4100122026.txt.gz.404", std::chrono::hours(48));
  age("data/stations/station_table.txt", std::chrono::hours(48));
  age("data/historical/stdmet/index.html", std::chrono::hours(48));
  program_result fourth = prepare(dir, arguments, cache_home);
  EXPECT_EQ(fourth.exit_status, 0) << fourth.err;
  EXPECT_EQ(service.requests(),
            "/data/historical/stdmet/ 1\n/data/stations/station_table.txt 1\n"
            "/data/stdmet/Feb/4100122026.txt.gz 1\n");
  EXPECT_EQ(snapshot(dir.file("out")), out);
}

TEST(download, a_damaged_cached_file_is_named_and_refresh_or_a_link_fetches_it_again) {
  ndbc_service service(served_41001());
  scratch_dir dir;
  const std::vector<std::string> arguments = downloading(
      service, "2025-12-01", {"--cache", "cache", "--station", "41001", "--to", "2025-12-31"});
  program_result first = prepare(dir, arguments);
  ASSERT_EQ(first.exit_status, 0) << first.err;
  service.requests();
  const std::string yearly_file = "data/historical/stdmet/41001h2025.txt.gz";
  const std::string whole = dir.read("cache/" + yearly_file);

  // Cut short in the cache: the run names the file and the ways out.
  dir.write("cache/" + yearly_file, whole.substr(0, whole.size() - 9));
  program_result damaged = prepare(dir, arguments);
  EXPECT_EQ(damaged.exit_status, 2);
  const std::string tail = "quillmore-prepare: cache/" + yearly_file +
                           ": truncated or corrupt gzip (the stream ends early)\n"
                           "  remove it or run with --refresh\n";
  ASSERT_GE(damaged.err.size(), tail.size());
  EXPECT_EQ(damaged.err.substr(damaged.err.size() - tail.size()), tail);
  EXPECT_EQ(service.requests(), "");

  // --refresh asks for every file again.
  std::vector<std::string> refreshing = arguments;
  refreshing.push_back("--refresh");
  program_result refreshed = prepare(dir, refreshing);
  EXPECT_EQ(refreshed.exit_status, 0) << refreshed.err;
  EXPECT_EQ(service.requests(),
            "/data/historical/stdmet/ 1\n"
            "/data/historical/stdmet/41001h2025.txt.gz 1\n"
            "/data/stations/station_table.txt 1\n");
  EXPECT_EQ(dir.read("cache/" + yearly_file), whole);

  // A link in the cache is neither read nor written through: the file is
  // fetched again in its place.
  dir.write("victim.txt", "not the cache's\n");
  fs::remove(dir.file("cache/" + yearly_file));
  fs::create_symlink(dir.file("victim.txt"), dir.file("cache/" + yearly_file));
  program_result linked = prepare(dir, arguments);
  EXPECT_EQ(linked.exit_status, 0) << linked.err;
  EXPECT_EQ(service.requests(), "/data/historical/stdmet/41001h2025.txt.gz 1\n");
  EXPECT_FALSE(fs::is_symlink(dir.file("cache/" + yearly_file)));
  EXPECT_EQ(dir.read("cache/" + yearly_file), whole);
  EXPECT_EQ(dir.read("victim.txt"), "not the cache's\n");
}

TEST(download, offline_reads_the_cache_only_and_takes_a_remembered_404_as_no_data) {
  ndbc_service service(served_41001());
  scratch_dir dir;
  std::vector<std::string> arguments =
      downloading(service, "2025-12-01", {"--cache", "cache", "--station", "41001"});
  ASSERT_EQ(prepare(dir, arguments).exit_status, 0);
  service.requests();
  const std::map<std::string, std::string> out = data_files(snapshot(dir.file("out")));
  fs::remove_all(dir.file("out"));
  // Old files and an old 404 count too.
  for (const auto& entry : fs::recursive_directory_iterator(dir.file("cache")))
    if (entry.is_regular_file())
      fs::last_write_time(entry.path(), fs::last_write_time(entry.path()) - std::chrono::hours(72));

  arguments.push_back("--offline");
  program_result r = prepare(dir, arguments);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(service.requests(), "");
  EXPECT_EQ(data_files(snapshot(dir.file("out"))), out);

  // A year that is not in the cache.
  arguments[4] = "2024-12-01";
  r = prepare(dir, arguments);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(service.requests(), "");
  EXPECT_EQ(r.err, "quillmore-prepare: cannot have " +
                       service.url("data/historical/stdmet/41001h2024.txt.gz") +
                       ": not in the cache (--offline)\n"
                       "quillmore-prepare: 41001: no monthly file for Feb 2026\n"
                       "quillmore-prepare: 1 file not on the server (404), 1 remembered from an "
                       "earlier run; --verbose lists each address\n"
                       "quillmore-prepare: 1 station, 8 files: 6 from the cache, 0 downloaded "
                       "(0.0 MB in 0 requests), 1 not on the server, 1 could not be had\n"
                       "quillmore-prepare: 1 file could not be had; nothing was prepared (what "
                       "came is kept in the cache; --keep-going prepares without the missing "
                       "files)\n");
  EXPECT_EQ(data_files(snapshot(dir.file("out"))), out);
}

// The downloaded files are prepared as if named on the command line in time
// order, and --convert converts them.
TEST(download, prepares_and_converts_as_the_same_files_named_in_time_order) {
  ndbc_service service(served_41001());
  scratch_dir dir;
  program_result downloaded = prepare(
      dir,
      downloading(service, "2025-12-01", {"--cache", "cache", "--station", "41001", "--convert"}));
  EXPECT_EQ(downloaded.exit_status, 0) << downloaded.err;
  const std::string c = dir.file("cache") + "/";
  program_result named = prepare(
      dir, {"--stations", c + "data/stations/station_table.txt", "--station", "41001", "--from",
            "2025-12-01", "--to", "2026-03-15T12:00", "--out", "named", "--convert",
            c + "data/historical/stdmet/41001h2025.txt.gz", c + "data/stdmet/Jan/4100112026.txt.gz",
            c + "data/stdmet/Mar/41001.txt", c + "data/realtime2/41001.txt"});
  EXPECT_EQ(named.exit_status, 0) << named.err;
  EXPECT_EQ(downloaded.out, named.out);
  EXPECT_EQ(data_files(snapshot(dir.file("out"))), data_files(snapshot(dir.file("named"))));
  EXPECT_EQ(names(snapshot(dir.file("out"))),
            (std::vector<std::string>{".quillmore.lock", ".quillmore.manifest", "41001_obs.txt",
                                      "NDBC_Stations.txt", "convert.log", "dir_NDBC.IMEDS",
                                      "hs_NDBC.IMEDS", "qc.csv", "report.html", "tm_NDBC.IMEDS",
                                      "tp_NDBC.IMEDS"}));
}

TEST(download, a_stop_signal_ends_a_download_at_once) {
  ndbc_service service(served_41001(), {{"data/historical/stdmet/41001h2025.txt.gz", "slow"}});
  scratch_dir dir;
  const std::vector<std::string> arguments = downloading(
      service, "2025-12-01", {"--cache", "cache", "--station", "41001", "--to", "2025-12-31"});
  const std::string err_path = dir.file("stderr");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    std::FILE* err = std::freopen(err_path.c_str(), "w", stderr);
    if (err == nullptr) _exit(125);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QUILLMORE_PREPARE_BINARY));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUILLMORE_PREPARE_BINARY, argv.data());
    _exit(127);
  }
  // Once the server has the request (it waits 30 s before answering).
  std::string asked;
  for (int tries = 0; asked.find("41001h2025") == std::string::npos && tries < 1000; ++tries) {
    usleep(10000);
    asked += service.requests();
  }
  ASSERT_NE(asked.find("41001h2025"), std::string::npos);
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid, SIGINT), 0);
  int how = 0;
  ASSERT_EQ(waitpid(pid, &how, 0), pid);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
  ASSERT_TRUE(WIFEXITED(how));
  EXPECT_EQ(WEXITSTATUS(how), 130);
  EXPECT_EQ(read_file(err_path),
            "quillmore-prepare: interrupted; nothing was prepared (what came is kept in the "
            "cache)\n");
  EXPECT_FALSE(fs::exists(dir.file("out")));
  // No temporary file left in the cache.
  EXPECT_EQ(names(snapshot(dir.file("cache"))),
            (std::vector<std::string>{"data/historical/stdmet/index.html",
                                      "data/stations/station_table.txt"}));
}

TEST(download, wrong_use_is_a_usage_error) {
  struct test_case {
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string message;
  };
  const std::vector<std::string> download = {"--download", "--station", "41001", "--from",
                                             "2025-01-01", "--out",     "o"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), download.begin(), download.end());
    return more;
  };
  const test_case cases[] = {
      {with({"--ndbc-url", "ftp://mirror.example/"}),
       {},
       "--ndbc-url ftp://mirror.example/: expected an http or https address such as "
       "https://www.ndbc.noaa.gov/"},
      {with({"--ndbc-url", "file:///data/"}),
       {},
       "--ndbc-url file:///data/: expected an http or https address such as "
       "https://www.ndbc.noaa.gov/"},
      {with({"--max-file-size", "0"}),
       {},
       "--max-file-size 0: expected whole megabytes, 1 to 100000"},
      {with({"--max-file-size", "100001"}),
       {},
       "--max-file-size 100001: expected whole megabytes, 1 to 100000"},
      {with({"--refresh", "--offline"}), {}, "--refresh and --offline go against each other"},
      {{"--refresh", "--out", "o", "x.txt"}, {}, "--refresh goes with --download"},
      {{"--max-file-size", "5", "--out", "o", "x.txt"}, {}, "--max-file-size goes with --download"},
      {{"--verbose", "--out", "o", "x.txt"}, {}, "--verbose goes with --download"},
      {{"--download", "--station", "41001", "--out", "o"},
       {},
       "--download needs --from: the start of the window"},
      {{"--download", "--from", "2025-01-01", "--out", "o"},
       {},
       "--download needs the stations: --station ID or --bbox"},
      {{"--cache", "c", "--out", "o", "x.txt"}, {}, "--cache goes with --download"},
      {{"--offline", "--out", "o", "x.txt"}, {}, "--offline goes with --download"},
      {{"--download", "--station", "41001", "--from", "2025-01-01", "--out", "o", "--jobs", "0"},
       {},
       "--jobs 0: expected 1 to 32"},
      {{"--download", "--station", "41001", "--from", "2025-01-01", "--out", "o", "--timeout",
        "1.5"},
       {},
       "--timeout 1.5: expected whole seconds, 1 to 86400"},
      {{"--download", "--station", "41001", "--from", "2025-01-01", "--out", "o", "--station-list",
        "all"},
       {},
       "--station-list all: expected table, active, both or none"},
      {{"--download", "--station", "41001", "--from", "2025-01-01", "--out", "o", "--ndbc-url",
        "mirror.example"},
       {},
       "--ndbc-url mirror.example: expected an http or https address such as "
       "https://www.ndbc.noaa.gov/"},
      {{"--download", "--station", "41001", "--from", "2026-04-01", "--out", "o"},
       {},
       "--from 2026-04-01 is after now (2026-03-15 12:00): there is nothing to download yet"},
      {{"--download", "--station", "41001", "--from", "2025-01-01", "--out", "o"},
       {{"QUILLMORE_PREPARE_NOW", "yesterday"}},
       "QUILLMORE_PREPARE_NOW=yesterday: not a time (YYYY-MM-DD or YYYY-MM-DDThh:mm)"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.message);
    scratch_dir dir;
    program_result r = prepare(dir, c.arguments, c.environment);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quillmore-prepare: " + c.message +
                         "\nRun 'quillmore-prepare --help' for the options.\n");
    EXPECT_FALSE(fs::exists(dir.file("o")));
  }
}

}  // namespace
