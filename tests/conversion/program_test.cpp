// Process tests of the whole converter: its failure paths, the run-time
// services as the program meets them (opening rules, the console device names,
// the old content of output files, refused writes, closed or redirected
// standard streams), and the exit status of every kind of end.
//
// Every test compares whole things: the exit status (or signal), standard
// output and standard error byte for byte, and every file of the run's
// directory afterwards, inputs included.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected_output.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"
#include "support/whole_run_checks.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::program_result;
using testing_support::run_options;
using testing_support::run_program;
using testing_support::scratch_dir;

// ---- Expected bytes, worked out from the output rules ----

using testing_support::close_statements;
using testing_support::data_line_statements;
using testing_support::farewell;
using testing_support::header_blocks;
using testing_support::header_statements;
using testing_support::open_statements;
using testing_support::output_names;

// Every station of these tests lies at latitude 41.25, longitude -70.5.
using testing_support::banner;
using testing_support::catalogue_entry;
using testing_support::progress_line;
using testing_support::report;
using testing_support::station_line;

// Observation records differ only in their day, hour and minute; the values
// are dir 300 (written as 330), hs 1.23, tp -999 and tm 8.25.
struct moment {
  // Day of the month in January 2010. observation and data_line both fix the year at 2010 and the
  // month at 1, so a moment alone tells two records apart.
  int day;
  int hour;
  int minute;
};

// Builds one station-file record. The id is always B7, even when the catalogue lists the file
// under A1 or C3, and the expected outputs still show only the catalogue's id in station lines.
// For {5, 13, 50} it gives "B7 2010 1 5 13 50 14*-999 1.23 -999 -999 8.25 300" and a newline.
std::string observation(moment m) {
  return "B7 2010 1 " + std::to_string(m.day) + " " + std::to_string(m.hour) + " " +
         std::to_string(m.minute) + " 14*-999 1.23 -999 -999 8.25 300\n";
}

// Concatenates one record per moment in list order, the same order data_lines builds the expected
// lines in.
std::string observations(const std::vector<moment>& moments) {
  std::string text;
  for (const moment& m : moments) text += observation(m);
  return text;
}

// The value column of each output file, indexed like output_names. Every field is 14 characters
// wide with four decimals, and it is the same for every record because every record carries the
// same values.
const std::array<std::string, 4> value_fields = {"      330.0000", "        1.2300",
                                                 "     -999.0000", "        8.2500"};

// Expected line of one record in one output file. The four files get the same date and time and
// differ only in value_fields[file].
std::string data_line(std::size_t file, moment m) {
  return testing_support::data_line(2010, 1, m.day, m.hour, m.minute, value_fields[file]);
}

std::string data_lines(std::size_t file, const std::vector<moment>& moments) {
  std::string lines;
  for (const moment& m : moments) lines += data_line(file, m);
  return lines;
}

// n records at distinct times.
std::vector<moment> moments(int n) {
  std::vector<moment> list;
  // Record i falls on day 1 + i/24 at hour i%24, so each (day, hour) pair occurs once and times
  // rise with i. The minute i%60 only varies the text. For i = 149, the last of moments(150), this
  // gives day 7, hour 5, minute 29.
  for (int i = 0; i < n; ++i) list.push_back({1 + i / 24, i % 24, i % 60});
  return list;
}

const std::vector<moment> one_record = {{5, 13, 50}};
// A second record at 14:00, so a station with more than one data line is covered.
const std::vector<moment> two_records = {{5, 13, 50}, {5, 14, 0}};

// Content placed in an output file before the run: 1000 CRLF lines of 10 bytes each. An output
// that overwrote it without cutting it would leave part of it behind and fail the comparison.
std::string old_content() {
  std::string old;
  for (int i = 0; i < 1000; ++i) old += "old line\r\n";  // 10,000 bytes
  return old;
}

// ---- The run's directory, before and after ----

using testing_support::directory_mark;
using testing_support::directory_snapshot;
using testing_support::expect_exit;
using testing_support::symlink_mark;

// Fixture shared by every test. The put helpers record each entry they create in expected, tests
// add the outputs they expect with expect_output, then run the converter and compare the whole
// directory. A later put or expect_output for the same name replaces the earlier expectation,
// which tests use when an output file first holds old content.
class ProgramTest : public testing::Test {
 protected:
  // Writes a file of the run's directory and expects it unchanged afterwards
  // unless a test says otherwise.
  void put(std::string_view name, std::string_view bytes) {
    run.write(name, bytes);
    expected[std::string(name)] = bytes;
  }
  void put_directory(std::string_view name) {
    // Recorded by directory_mark rather than by contents.
    fs::create_directory(run.file(name));
    expected[std::string(name)] = directory_mark;
  }
  void put_symlink(std::string_view name, std::string_view target) {
    // The link is created whether or not its target exists. It is expected as
    // symlink_mark(target), not as file bytes.
    fs::create_symlink(target, run.file(name));
    expected[std::string(name)] = symlink_mark(target);
  }
  void put_catalogue(int count, const std::vector<std::string>& entries) {
    // The count line is written as given, followed by the entries exactly as catalogue_entry
    // formats them. Every test here passes the number of entries it lists, zero included.
    std::string text = std::to_string(count) + "\n";
    for (const std::string& entry : entries) text += entry;
    put("NDBC_Stations.txt", text);
  }
  void expect_output(std::size_t file, std::string bytes) {
    // Index 0 is dir_NDBC.IMEDS on unit 21, and in general index k is the file of unit 21 + k, as
    // the reports below assume.
    expected[std::string(output_names[file])] = std::move(bytes);
  }
  void expect_outputs(const std::array<std::string, 4>& bytes) {
    for (std::size_t k = 0; k < 4; ++k) expect_output(k, bytes[k]);
  }

  // Compares every entry of the run's directory with what is expected.
  void expect_directory() { testing_support::expect_directory(run.path(), expected); }

  // The worked example of a missing file: three stations, the second names
  // b7.txt, which does not exist.
  void set_up_missing_second_station_file() {
    // A1's file is complete and c3.txt exists but is empty, so b7.txt is the only fault. The
    // outputs end with B7's station line, written before its open fails, and C3 never appears.
    put_catalogue(3, {catalogue_entry("A1", "a1.txt"), catalogue_entry("B7", "b7.txt"),
                      catalogue_entry("C3", "c3.txt")});
    put("a1.txt", observations(one_record));
    put("c3.txt", "");
    for (std::size_t k = 0; k < 4; ++k) {
      expect_output(k, header_blocks[k] + station_line("A1") + data_lines(k, one_record) +
                           station_line("B7"));
    }
  }
  // Statement 55 on unit 11 with an empty file field, the form every failed open in these tests
  // reports.
  const std::string missing_second_station_report =
      report(55, 11, "", "File 'b7.txt' does not exist");

  // A complete run of two stations: B7 with two records, C3 with none.
  void set_up_complete_run() {
    // C3's empty file makes that station contribute only its station line.
    put_catalogue(2, {catalogue_entry("B7", "b7.txt"), catalogue_entry("C3", "c3.txt")});
    put("b7.txt", observations(two_records));
    put("c3.txt", "");
    for (std::size_t k = 0; k < 4; ++k) {
      expect_output(k, header_blocks[k] + station_line("B7") + data_lines(k, two_records) +
                           station_line("C3"));
    }
  }
  // One progress line per station, then the farewell, all on standard output.
  const std::string complete_run_console = progress_line("B7") + progress_line("C3") + farewell;

  // One station, B7, with the given records.
  void set_up_one_station(const std::vector<moment>& records) {
    put_catalogue(1, {catalogue_entry("B7", "b7.txt")});
    put("b7.txt", observations(records));
  }
  // An output file after set_up_one_station has run to its end: header block, station line, then
  // the records' data lines.
  std::string one_station_output(std::size_t file, const std::vector<moment>& records) {
    return header_blocks[file] + station_line("B7") + data_lines(file, records);
  }

  scratch_dir run;
  directory_snapshot expected;
};

// ---- Complete runs and the report of a failed open ----

TEST_F(ProgramTest, complete_run_writes_every_station_and_ends_with_status_zero) {
  set_up_complete_run();
  const program_result result = run_program(run.path());
  // Status 0 with nothing on standard error. expect_directory also requires the catalogue and
  // station files unchanged and no other entry present.
  expect_exit(result, 0, complete_run_console, "");
  expect_directory();
}

TEST_F(ProgramTest, missing_second_station_file_stops_the_run_at_its_open) {
  set_up_missing_second_station_file();
  const program_result result = run_program(run.path());
  // B7's progress line is absent: a station's progress line appears only once its file has opened.
  // The report ends the run before C3 with status 2.
  expect_exit(result, 2, progress_line("A1"), missing_second_station_report);
  expect_directory();
}

TEST_F(ProgramTest, each_station_file_is_read_from_its_own_start_on_a_fresh_connection) {
  // Unit 11 is connected anew per station; nothing of the previous file's
  // input (its records were longer) carries over to the next one.
  const std::vector<moment> later = {{6, 1, 0}};
  // B8 names b7.txt again, so that file is opened a second time after its first close, and its one
  // record appears twice in the outputs. c3.txt's record line is shorter than b7.txt's.
  put_catalogue(3, {catalogue_entry("B7", "b7.txt"), catalogue_entry("C3", "c3.txt"),
                    catalogue_entry("B8", "b7.txt")});
  put("b7.txt", observations(one_record));
  put("c3.txt", observations(later));
  for (std::size_t k = 0; k < 4; ++k) {
    expect_output(k, header_blocks[k] + station_line("B7") + data_lines(k, one_record) +
                         station_line("C3") + data_lines(k, later) + station_line("B8") +
                         data_lines(k, one_record));
  }
  const program_result result = run_program(run.path());
  expect_exit(result, 0, progress_line("B7") + progress_line("C3") + progress_line("B8") + farewell,
              "");
  expect_directory();
}

TEST_F(ProgramTest, command_line_arguments_change_nothing) {
  set_up_complete_run();
  run_options options;
  // A name, a help flag and a version flag. The expected console and files are exactly those of
  // the run without arguments.
  options.arguments = {"NDBC_Stations.txt", "-h", "--version"};
  const program_result result = run_program(run.path(), options);
  expect_exit(result, 0, complete_run_console, "");
  expect_directory();
}

// ---- Old content of the output files ----

TEST_F(ProgramTest, longer_old_output_files_hold_only_this_runs_records_afterwards) {
  // Put before set_up_complete_run, whose expect_output calls then replace the old-content
  // expectations with the full run's outputs.
  for (std::string_view name : output_names) put(name, old_content());
  set_up_complete_run();
  const program_result result = run_program(run.path());
  expect_exit(result, 0, complete_run_console, "");
  expect_directory();
}

struct output_open_case {
  std::size_t directory_file;  // the output name taken by a directory
  bool others_existed;         // the other output files held old content
};
// Shows the parameter in gtest's messages, e.g. "tp_NDBC.IMEDS, others new".
void PrintTo(const output_open_case& c, std::ostream* os) {
  *os << output_names[c.directory_file] << (c.others_existed ? ", others old" : ", others new");
}

class OutputNameTakenByDirectory : public ProgramTest,
                                   public testing::WithParamInterface<output_open_case> {};

TEST_P(OutputNameTakenByDirectory, stops_at_its_open_and_leaves_earlier_files_as_opened) {
  const output_open_case c = GetParam();
  set_up_one_station(one_record);
  // The run stops at the directory's open. With no old files, outputs before it are created empty
  // and those after it are never created, so they get no expectation. With old files, every one
  // keeps its old content.
  for (std::size_t k = 0; k < 4; ++k) {
    if (k == c.directory_file) {
      put_directory(output_names[k]);
    } else if (c.others_existed) {
      put(output_names[k], old_content());  // untouched: no header record was written
    } else if (k < c.directory_file) {
      expect_output(k, "");  // created by its open, still empty
    }
  }
  const program_result result = run_program(run.path());
  // Unit of the failing open, e.g. 23 for index 2. The console stays empty because no station line
  // is reached.
  const int unit = 21 + static_cast<int>(c.directory_file);
  expect_exit(result, 2, "",
              report(open_statements[c.directory_file], unit, "",
                     "'" + std::string(output_names[c.directory_file]) + "' is a directory"));
  expect_directory();
}

INSTANTIATE_TEST_SUITE_P(EachOutputFile, OutputNameTakenByDirectory,
                         testing::Values(output_open_case{0, false}, output_open_case{1, false},
                                         output_open_case{2, false}, output_open_case{3, false},
                                         output_open_case{0, true}, output_open_case{1, true},
                                         output_open_case{2, true}, output_open_case{3, true}),
                         [](const testing::TestParamInfo<output_open_case>& p) {
                           // Test names take the first two letters of the output name, so index 0
                           // with old files gives di_others_old.
                           return std::string(output_names[p.param.directory_file].substr(0, 2)) +
                                  (p.param.others_existed ? "_others_old" : "_others_new");
                         });

// ---- A station file that is already connected ----

enum class alias_kind { same_name, dot_slash, absolute_path, symbolic_link, hard_link };

// One way of naming, in the catalogue, an output file that the run already holds open.
struct alias_case {
  const char* label;
  alias_kind kind;
};
void PrintTo(const alias_case& c, std::ostream* os) { *os << c.label; }

class StationFileAlreadyConnected : public ProgramTest,
                                    public testing::WithParamInterface<alias_case> {};

// However it is spelled, C3's entry reaches a file still connected to one of units 21 to 24, and
// the open of unit 11 is refused. The five cases cover all four output files, tm twice. The
// outputs end with C3's station line, as for any failed station open.
TEST_P(StationFileAlreadyConnected, station_file_that_is_an_output_file_under_another_name) {
  std::string entry;
  switch (GetParam().kind) {
    case alias_kind::same_name:
      entry = "dir_NDBC.IMEDS";
      break;
    case alias_kind::dot_slash:
      entry = "'./hs_NDBC.IMEDS'";
      break;
    case alias_kind::absolute_path:
      // Built from the scratch directory's path, so its length depends on the system's temporary
      // directory. The assertion stops the case rather than write an entry that would not fit.
      entry = "'" + run.file("tp_NDBC.IMEDS") + "'";
      ASSERT_LE(entry.size(), 122u)
          << "the scratch directory's name is too long for a catalogue entry";
      break;
    case alias_kind::symbolic_link:
      // Dangling until the run creates the output file.
      put_symlink("tm_link", "tm_NDBC.IMEDS");
      entry = "tm_link";
      break;
    case alias_kind::hard_link:
      // tm_NDBC.IMEDS must exist before a hard link can be made to it. Its old bytes are replaced
      // in the expectation when the outputs are set below.
      put("tm_NDBC.IMEDS", "old\r\n");
      fs::create_hard_link(run.file("tm_NDBC.IMEDS"), run.file("tm_hard_link"));
      entry = "tm_hard_link";
      break;
  }
  put_catalogue(2, {catalogue_entry("B7", "b7.txt"), catalogue_entry("C3", entry)});
  put("b7.txt", observations(one_record));
  for (std::size_t k = 0; k < 4; ++k) {
    expect_output(k, one_station_output(k, one_record) + station_line("C3"));
  }
  // Both names are one file, so the link must show tm_NDBC.IMEDS's final bytes. This copy comes
  // after the loop that set them.
  if (GetParam().kind == alias_kind::hard_link)
    expected["tm_hard_link"] = expected["tm_NDBC.IMEDS"];

  const program_result result = run_program(run.path());
  // Only B7's progress line appears: C3 fails at its open.
  expect_exit(result, 2, progress_line("B7"),
              report(55, 11, "", "File already opened in another unit"));
  expect_directory();
}

INSTANTIATE_TEST_SUITE_P(Names, StationFileAlreadyConnected,
                         testing::Values(alias_case{"same_name", alias_kind::same_name},
                                         alias_case{"dot_slash", alias_kind::dot_slash},
                                         alias_case{"absolute_path", alias_kind::absolute_path},
                                         alias_case{"symbolic_link", alias_kind::symbolic_link},
                                         alias_case{"hard_link", alias_kind::hard_link}),
                         [](const testing::TestParamInfo<alias_case>& p) {
                           return std::string(p.param.label);
                         });

TEST_F(ProgramTest, catalogue_named_as_station_file_is_free_again_and_read_as_observations) {
  // Unit 10 is closed by then, so the open succeeds; the catalogue's second
  // item, B7, then stands where the year is read.
  put_catalogue(1, {catalogue_entry("B7", "NDBC_Stations.txt")});
  // The open succeeds, so B7's station line is in every output, but no data line follows it.
  for (std::size_t k = 0; k < 4; ++k) expect_output(k, header_blocks[k] + station_line("B7"));
  const program_result result = run_program(run.path());
  // A failed read names its file in the report, while failed opens leave that field empty.
  expect_exit(result, 2, progress_line("B7"),
              report(58, 11, "NDBC_Stations.txt", "Bad integer for item 2 in list input"));
  expect_directory();
}

// ---- Failed opens of a station file ----

struct station_open_case {
  const char* label;
  const char* entry;  // as written in the catalogue
  // The message the report must end with, naming the entry as the converter understood it.
  const char* reason;
};
void PrintTo(const station_open_case& c, std::ostream* os) { *os << c.label; }

class StationFileOpenRefused : public ProgramTest,
                               public testing::WithParamInterface<station_open_case> {};

TEST_P(StationFileOpenRefused, stops_at_the_open_after_the_station_lines) {
  put_catalogue(1, {catalogue_entry("B7", GetParam().entry)});
  // b7.txt and the directory obs exist in every case. A miss of '  b7.txt' therefore shows that
  // leading blanks stay in the name, and obs gives the directory case a real directory.
  put("b7.txt", observations(one_record));
  put_directory("obs");
  for (std::size_t k = 0; k < 4; ++k) expect_output(k, header_blocks[k] + station_line("B7"));
  const program_result result = run_program(run.path());
  // Standard output is empty: the one station never got past its open.
  expect_exit(result, 2, "", report(55, 11, "", GetParam().reason));
  expect_directory();
}

// An entry of only blanks is reported as the empty name while leading blanks are kept. A
// lower-case console name is looked up as an ordinary file, and a path through the regular file
// b7.txt fails with the system's own message.
INSTANTIATE_TEST_SUITE_P(
    Names, StationFileOpenRefused,
    testing::Values(
        station_open_case{"missing", "absent.txt", "File 'absent.txt' does not exist"},
        station_open_case{"blanks_only", "'   '", "File '' does not exist"},
        station_open_case{"leading_blanks_kept", "'  b7.txt'", "File '  b7.txt' does not exist"},
        station_open_case{"directory", "obs", "'obs' is a directory"},
        station_open_case{"console_name_in_lower_case", "conin$", "File 'conin$' does not exist"},
        station_open_case{"file_used_as_directory", "'b7.txt/x'", "Not a directory"}),
    [](const testing::TestParamInfo<station_open_case>& p) { return std::string(p.param.label); });

// ---- Reads that the system refuses ----

TEST_F(ProgramTest, station_file_read_refused_by_the_system_is_reported_at_the_read) {
  // Reading this process's memory at offset 0 is refused with EIO.
  put_catalogue(1, {catalogue_entry("B7", "'/proc/self/mem'")});
  // /proc/self/mem opens without complaint, so the station line and progress line appear. The
  // failure comes at the read, statement 58, which names the file.
  for (std::size_t k = 0; k < 4; ++k) expect_output(k, header_blocks[k] + station_line("B7"));
  const program_result result = run_program(run.path());
  expect_exit(result, 2, progress_line("B7"),
              report(58, 11, "/proc/self/mem", "Input/output error"));
  expect_directory();
}

TEST_F(ProgramTest, catalogue_read_refused_by_the_system_is_reported_at_the_count_read) {
  // The catalogue itself links to process memory, so its open succeeds and the count read fails,
  // statement 15 on unit 10. No output file appears, so the outputs are not opened before that
  // read.
  put_symlink("NDBC_Stations.txt", "/proc/self/mem");
  const program_result result = run_program(run.path());
  expect_exit(result, 2, "", report(15, 10, "NDBC_Stations.txt", "Input/output error"));
  expect_directory();
}

// ---- The console device names ----

TEST_F(ProgramTest, station_file_conin_reads_standard_input_and_its_close_keeps_it_open) {
  // The third station reads standard input again: still open, and at its end.
  put_catalogue(3, {catalogue_entry("S1", "CONIN$"), catalogue_entry("B7", "b7.txt"),
                    catalogue_entry("S3", "CONIN$")});
  put("b7.txt", observations(one_record));
  // Read by S1 from standard input. S3 then finds the input at its end and contributes only its
  // station line.
  const std::vector<moment> from_input = {{6, 1, 0}, {6, 2, 30}};
  for (std::size_t k = 0; k < 4; ++k) {
    expect_output(k, header_blocks[k] + station_line("S1") + data_lines(k, from_input) +
                         station_line("B7") + data_lines(k, one_record) + station_line("S3"));
  }
  run_options options;
  options.input = observations(from_input);
  const program_result result = run_program(run.path(), options);
  expect_exit(result, 0, progress_line("S1") + progress_line("B7") + progress_line("S3") + farewell,
              "");
  expect_directory();
}

class StationFileNamingConsoleOutput : public ProgramTest,
                                       public testing::WithParamInterface<const char*> {};

TEST_P(StationFileNamingConsoleOutput, opens_write_only_and_fails_at_the_first_read) {
  put_catalogue(1, {catalogue_entry("B7", GetParam())});
  for (std::size_t k = 0; k < 4; ++k) expect_output(k, header_blocks[k] + station_line("B7"));
  const program_result result = run_program(run.path());
  // Opening the console output names succeeds, so the progress line appears. The first read on
  // unit 11 is refused, and the report's file field is the catalogue's name itself.
  expect_exit(result, 2, progress_line("B7"),
              report(58, 11, GetParam(), "Cannot read from file opened for WRITE"));
  expect_directory();
}

INSTANTIATE_TEST_SUITE_P(Names, StationFileNamingConsoleOutput,
                         testing::Values("CONOUT$", "CONERR$"),
                         [](const testing::TestParamInfo<const char*>& p) {
                           // Six characters drop the dollar sign, which gtest does not allow in
                           // test names, leaving CONOUT and CONERR.
                           return std::string(p.param).substr(0, 6);
                         });

// ---- Output that the system refuses ----

class OutputFileOnFullDevice : public ProgramTest,
                               public testing::WithParamInterface<std::size_t> {};

// A small run keeps every record of a file pending until its close.
TEST_P(OutputFileOnFullDevice, small_run_is_stopped_at_the_close_of_that_file) {
  const std::size_t full = GetParam();
  set_up_one_station(one_record);
  // The output name links to /dev/full, so its open succeeds and every write to the device fails
  // with ENOSPC. The link itself stays, as recorded by put_symlink.
  put_symlink(output_names[full], "/dev/full");
  for (std::size_t k = 0; k < 4; ++k) {
    // Every other output holds the whole station, including those after the refused file in index
    // order.
    if (k != full) expect_output(k, one_station_output(k, one_record));
  }
  const program_result result = run_program(run.path());
  // The report gives that file's close statement, its unit and its name. The console shows the
  // progress line but no farewell.
  const int statement = close_statements[full];
  expect_exit(result, 2, progress_line("B7"),
              report(statement, 21 + static_cast<int>(full), output_names[full],
                     "No space left on device"));
  expect_directory();
}

// Header block, station line and 138 data lines fit in the 8192 bytes of
// pending output of every file; the 139th data line does not, so handing
// the pending output over is refused at that record's write.
TEST_P(OutputFileOnFullDevice, run_beyond_8192_bytes_is_stopped_at_the_data_write_that_overflows) {
  const std::size_t full = GetParam();
  // 150 records, more than the 139 that reach the overflow, so the refusal comes partway through
  // the station.
  const std::vector<moment> records = moments(150);
  const std::vector<moment> first_138(records.begin(), records.begin() + 138);
  const std::vector<moment> first_139(records.begin(), records.begin() + 139);
  set_up_one_station(records);
  put_symlink(output_names[full], "/dev/full");
  // The records reach the files in index order. With full = 2, dir and hs hold 139 data lines and
  // tm only 138.
  for (std::size_t k = 0; k < 4; ++k) {
    // Files written before the refused one in the record already hold the 139th line.
    if (k != full) expect_output(k, one_station_output(k, k < full ? first_139 : first_138));
  }
  const program_result result = run_program(run.path());
  const int statement = data_line_statements[full];
  expect_exit(result, 2, progress_line("B7"),
              report(statement, 21 + static_cast<int>(full), output_names[full],
                     "No space left on device"));
  expect_directory();
}

INSTANTIATE_TEST_SUITE_P(EachOutputFile, OutputFileOnFullDevice, testing::Values(0u, 1u, 2u, 3u),
                         [](const testing::TestParamInfo<std::size_t>& p) {
                           return std::string(output_names[p.param].substr(0, 2));
                         });

struct console_refusal_case {
  const char* label;
  bool pipe_without_reader;  // else /dev/full
  bool many_stations;        // more than 8192 bytes of progress lines
  // The expected system message, reported either at a progress line or in the termination banner.
  const char* reason;
};
void PrintTo(const console_refusal_case& c, std::ostream* os) { *os << c.label; }

class ConsoleOutputRefused : public ProgramTest,
                             public testing::WithParamInterface<console_refusal_case> {};

// Standard output is either /dev/full or a pipe whose read end is closed. In both cases the
// captured console text is empty and the output files are complete.
TEST_P(ConsoleOutputRefused, is_reported_and_the_output_files_are_complete) {
  const console_refusal_case c = GetParam();
  run_options options;
  if (c.pipe_without_reader) {
    options.stdout_pipe_without_reader = true;
    // With SIGPIPE ignored, a write to the reader-less pipe fails with EPIPE instead of ending the
    // process, so the converter can report Broken pipe.
    options.sigpipe = testing_support::sigpipe_action::ignored;
  } else {
    options.stdout_path = "/dev/full";
  }
  std::string err;
  if (c.many_stations) {
    // Progress lines are 143 bytes: 57 fit in 8192, the 58th does not.
    std::vector<std::string> entries;
    std::array<std::string, 4> outputs = header_blocks;
    // 58 stations share one empty file. 57 progress lines of 143 bytes make 8151 bytes and still
    // fit in 8192; the 58th brings the total to 8294.
    for (int i = 1; i <= 58; ++i) {
      // Zero-padding keeps every id three characters long, so every progress line has the same
      // length.
      const std::string stnid = (i < 10 ? "S0" : "S") + std::to_string(i);
      entries.push_back(catalogue_entry(stnid, "empty.txt"));
      for (std::string& output : outputs) output += station_line(stnid);
    }
    put_catalogue(58, entries);
    put("empty.txt", "");
    expect_outputs(outputs);
    // Statement 56 on unit 6 is the refused progress-line write. The outputs already hold all 58
    // station lines, since each station line precedes its progress line.
    err = report(56, 6, "stdout", c.reason);
  } else {
    set_up_one_station(one_record);
    for (std::size_t k = 0; k < 4; ++k) expect_output(k, one_station_output(k, one_record));
    err = banner(c.reason);  // the console's output is refused at termination
  }
  const program_result result = run_program(run.path(), options);
  expect_exit(result, 2, "", err);
  expect_directory();
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, ConsoleOutputRefused,
    testing::Values(
        console_refusal_case{"full_device_at_termination", false, false, "No space left on device"},
        console_refusal_case{"full_device_at_a_progress_line", false, true,
                             "No space left on device"},
        console_refusal_case{"pipe_without_reader_at_termination", true, false, "Broken pipe"},
        console_refusal_case{"pipe_without_reader_at_a_progress_line", true, true, "Broken pipe"}),
    [](const testing::TestParamInfo<console_refusal_case>& p) {
      return std::string(p.param.label);
    });

TEST_F(ProgramTest, console_pipe_without_reader_ends_the_run_by_the_signal) {
  set_up_one_station(one_record);
  for (std::size_t k = 0; k < 4; ++k) expect_output(k, one_station_output(k, one_record));
  run_options options;
  options.stdout_pipe_without_reader = true;
  // With the default action, the first write to the pipe kills the process. No report reaches
  // standard error, and program_result marks the end by signal with exit_status -1.
  options.sigpipe = testing_support::sigpipe_action::default_action;
  const program_result result = run_program(run.path(), options);
  EXPECT_EQ(result.exit_status, -1);
  EXPECT_EQ(result.signal, SIGPIPE);
  EXPECT_EQ(result.err, "");
  expect_directory();  // the output files were closed before the console was written
}

// ---- Standard error that refuses the report ----

TEST_F(ProgramTest,
       report_that_standard_error_refuses_ends_with_status_four_and_files_written_out) {
  set_up_missing_second_station_file();
  run_options options;
  // Only the report is refused. The console and the files match the same run with a working
  // standard error, and the status becomes 4.
  options.stderr_path = "/dev/full";
  const program_result result = run_program(run.path(), options);
  expect_exit(result, 4, progress_line("A1"), "");
  expect_directory();
}

TEST_F(ProgramTest,
       report_of_a_missing_catalogue_that_standard_error_refuses_ends_with_status_four) {
  // No catalogue is put, so the directory stays empty: no output file is created before the
  // catalogue's open fails.
  run_options options;
  options.stderr_path = "/dev/full";
  const program_result result = run_program(run.path(), options);
  expect_exit(result, 4, "", "");
  expect_directory();
}

TEST_F(ProgramTest, complete_run_with_standard_error_on_a_full_device_ends_with_status_zero) {
  set_up_complete_run();
  run_options options;
  // A complete run writes nothing to standard error, so the full device changes nothing.
  options.stderr_path = "/dev/full";
  const program_result result = run_program(run.path(), options);
  expect_exit(result, 0, complete_run_console, "");
  expect_directory();
}

TEST_F(ProgramTest,
       refused_console_output_whose_banner_standard_error_refuses_ends_with_status_four) {
  set_up_complete_run();
  run_options options;
  options.stdout_path = "/dev/full";
  // The console text is refused at termination, and so is the banner reporting it, giving status 4
  // with both streams empty.
  options.stderr_path = "/dev/full";
  const program_result result = run_program(run.path(), options);
  expect_exit(result, 4, "", "");
  expect_directory();
}

// ---- Standard streams closed at start ----

TEST_F(ProgramTest, closed_standard_input_reads_as_empty_for_conin) {
  put_catalogue(1, {catalogue_entry("B7", "CONIN$")});
  for (std::size_t k = 0; k < 4; ++k) expect_output(k, header_blocks[k] + station_line("B7"));
  run_options options;
  // With standard input closed, CONIN$ yields no records. B7 contributes only its station line,
  // and the run still ends with status 0.
  options.close_stdin = true;
  const program_result result = run_program(run.path(), options);
  expect_exit(result, 0, progress_line("B7") + farewell, "");
  expect_directory();
}

TEST_F(ProgramTest, closed_standard_output_is_taken_by_no_file_of_the_run) {
  set_up_complete_run();
  run_options options;
  // An output file opened onto the freed descriptor 1 would also receive console text. The
  // whole-directory comparison shows every file holds only its own lines.
  options.close_stdout = true;
  const program_result result = run_program(run.path(), options);
  expect_exit(result, 0, "", "");
  expect_directory();
}

TEST_F(ProgramTest, closed_standard_error_is_taken_by_no_file_of_the_run) {
  // The report goes nowhere, but it is delivered: status 2, not 4.
  set_up_missing_second_station_file();
  run_options options;
  options.close_stderr = true;
  const program_result result = run_program(run.path(), options);
  expect_exit(result, 2, progress_line("A1"), "");
  expect_directory();
}

TEST_F(ProgramTest, all_standard_streams_closed_the_run_still_completes) {
  set_up_complete_run();
  run_options options;
  options.close_stdin = true;
  options.close_stdout = true;
  options.close_stderr = true;
  const program_result result = run_program(run.path(), options);
  expect_exit(result, 0, "", "");
  expect_directory();
}

// ---- The console's buffering ----

TEST_F(ProgramTest, failure_report_comes_before_pending_console_output_on_a_shared_file) {
  set_up_missing_second_station_file();
  run_options options;
  // Both streams share one file. The report is written at once while the progress line waits in
  // pending console output until termination, so the report comes first.
  options.stderr_to_stdout = true;
  const program_result result = run_program(run.path(), options);
  expect_exit(result, 2, missing_second_station_report + progress_line("A1"), "");
  expect_directory();
}

TEST_F(ProgramTest, console_on_a_terminal_shows_each_progress_line_before_a_later_report) {
  if (!testing_support::terminal_available()) GTEST_SKIP() << "no pseudo-terminal on this system";
  set_up_missing_second_station_file();
  run_options options;
  // On a terminal the progress line is written when produced, so it precedes the report.
  options.stdout_on_terminal = true;
  options.stderr_to_stdout = true;
  const program_result result = run_program(run.path(), options);
  expect_exit(result, 2, progress_line("A1") + missing_second_station_report, "");
  expect_directory();
}

// ---- Permissions of new output files ----

struct umask_case {
  unsigned mask;
  // Expected permission bits of each new output file: 0666 with the mask's bits cleared.
  unsigned mode;
};
void PrintTo(const umask_case& c, std::ostream* os) {
  *os << "umask " << std::oct << c.mask << std::dec;
}

class NewOutputFilePermissions : public ProgramTest,
                                 public testing::WithParamInterface<umask_case> {};

TEST_P(NewOutputFilePermissions, are_read_and_write_for_all_less_the_umask) {
  // A catalogue of zero stations: the outputs are created holding only their header blocks, and
  // the console gets only the farewell.
  put_catalogue(0, {});
  for (std::size_t k = 0; k < 4; ++k) expect_output(k, header_blocks[k]);
  run_options options;
  options.umask_value = GetParam().mask;
  const program_result result = run_program(run.path(), options);
  expect_exit(result, 0, farewell, "");
  expect_directory();
  for (std::string_view name : output_names) {
    struct stat st {};
    ASSERT_EQ(stat(run.file(name).c_str(), &st), 0) << name;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type. With
    // umask 0027, 0666 & ~0027 is 0640.
    EXPECT_EQ(st.st_mode & 07777, GetParam().mode) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, NewOutputFilePermissions,
                         testing::Values(umask_case{0000, 0666}, umask_case{0022, 0644},
                                         umask_case{0027, 0640}, umask_case{0077, 0600},
                                         umask_case{0222, 0444}),
                         [](const testing::TestParamInfo<umask_case>& p) {
                           // Writes the mask as four octal digits. For 0022, which is 18: 18/64 =
                           // 0, 18/8%8 = 2 and 18%8 = 2, giving umask_0022.
                           return "umask_0" + std::to_string(p.param.mask / 64) +
                                  std::to_string(p.param.mask / 8 % 8) +
                                  std::to_string(p.param.mask % 8);
                         });

// ---- Refusals that only an unprivileged account meets ----

// Why the run cannot be made as uid/gid 65534 here, or empty when it can.
std::string unprivileged_obstacle(const std::string& directory) {
  if (!testing_support::can_drop_privileges()) {
    return "refusals by permission need root to run the converter as uid/gid 65534";
  }
  // The switch to 65534 happens in a child, so this process keeps its own ids.
  const pid_t child = fork();
  if (child == 0) {
    // Supplementary groups are cleared and the group set before the user, because once the uid is
    // dropped the process can no longer change its group ids.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    // access checks the real ids, which setuid by root has also set to 65534, so it sees what the
    // unprivileged run will meet.
    if (access(testing_support::program_path(), X_OK) != 0) _exit(4);
    if (access(directory.c_str(), X_OK) != 0) _exit(5);
    // _exit skips the atexit handlers and stdio flushing that the forked copy of the test process
    // would otherwise run.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal has no exit code to interpret.
  if (!WIFEXITED(status)) return "the check for uid/gid 65534 failed";
  // Codes 3, 4 and 5 name the step that failed; 5, the directory check, falls to the default.
  switch (WEXITSTATUS(status)) {
    case 0:
      return "";
    case 3:
      return "cannot switch to uid/gid 65534";
    case 4:
      return "uid 65534 cannot execute the converter (check the build directory's permissions)";
    default:
      return "uid 65534 cannot reach the scratch directory (check TMPDIR's permissions)";
  }
}

// Runs the converter as uid/gid 65534 so file permissions apply to it. Each test first calls
// prepare and skips with obstacle's text when it returns false.
class UnprivilegedRun : public ProgramTest {
 protected:
  // The run's directory open to everybody (or only searchable).
  bool prepare(mode_t directory_mode) {
    // The mode is set before the check, so the check sees the directory as the run will. 0777 lets
    // the run create files; 0755 lets it only search and read.
    chmod(run.path().c_str(), directory_mode);
    obstacle = unprivileged_obstacle(run.path());
    return obstacle.empty();
  }
  program_result run_unprivileged() {
    run_options options;
    options.unprivileged = true;
    return run_program(run.path(), options);
  }
  void put_with_mode(std::string_view name, std::string_view bytes, mode_t mode) {
    put(name, bytes);
    // The mode is applied after the bytes are written, so even 0444 or 0222 files get their
    // content.
    chmod(run.file(name).c_str(), mode);
  }
  std::string obstacle;
};

struct read_only_case {
  std::size_t read_only_file;
  bool others_existed;
};
void PrintTo(const read_only_case& c, std::ostream* os) {
  *os << output_names[c.read_only_file] << (c.others_existed ? ", others old" : ", others new");
}

class ReadOnlyOutputFile : public UnprivilegedRun,
                           public testing::WithParamInterface<read_only_case> {};

// All four outputs are opened before any header record is written, then headers go in index order.
// Outputs before the read-only one end with their header block, old content cut; those after are
// created empty or keep their old content; the read-only file keeps its own.
TEST_P(ReadOnlyOutputFile, opens_read_only_and_stops_at_its_first_header_write) {
  if (!prepare(0777)) GTEST_SKIP() << obstacle;
  const read_only_case c = GetParam();
  set_up_one_station(one_record);
  for (std::size_t k = 0; k < 4; ++k) {
    if (k == c.read_only_file) {
      put_with_mode(output_names[k], old_content(), 0444);
    } else if (c.others_existed) {
      put_with_mode(output_names[k], old_content(), 0666);
      if (k < c.read_only_file) expect_output(k, header_blocks[k]);  // old content cut
    } else {
      expect_output(k, k < c.read_only_file ? header_blocks[k] : "");
    }
  }
  const program_result result = run_unprivileged();
  // The run stops at that file's first header statement on unit 21 + index, and the report names
  // the file.
  const int statement = header_statements[c.read_only_file][0];
  expect_exit(result, 2, "",
              report(statement, 21 + static_cast<int>(c.read_only_file),
                     output_names[c.read_only_file], "Cannot write to file opened for READ"));
  expect_directory();
}

INSTANTIATE_TEST_SUITE_P(EachOutputFile, ReadOnlyOutputFile,
                         testing::Values(read_only_case{0, false}, read_only_case{1, false},
                                         read_only_case{2, false}, read_only_case{3, false},
                                         read_only_case{0, true}, read_only_case{1, true},
                                         read_only_case{2, true}, read_only_case{3, true}),
                         [](const testing::TestParamInfo<read_only_case>& p) {
                           return std::string(output_names[p.param.read_only_file].substr(0, 2)) +
                                  (p.param.others_existed ? "_others_old" : "_others_new");
                         });

TEST_F(UnprivilegedRun, output_file_that_may_be_written_but_not_read_is_written) {
  if (!prepare(0777)) GTEST_SKIP() << obstacle;
  // With 0222 the run can write hs_NDBC.IMEDS but not read it. set_up_complete_run replaces its
  // expectation with the full output, so none of the old content may remain.
  put_with_mode("hs_NDBC.IMEDS", old_content(), 0222);
  set_up_complete_run();
  const program_result result = run_unprivileged();
  expect_exit(result, 0, complete_run_console, "");
  expect_directory();
}

TEST_F(UnprivilegedRun, output_file_that_cannot_be_created_stops_the_run_at_its_open) {
  // 0755 denies the run the right to create files in the directory, so the first output open,
  // statement 24 on unit 21, fails and no output exists afterwards.
  if (!prepare(0755)) GTEST_SKIP() << obstacle;
  set_up_one_station(one_record);
  const program_result result = run_unprivileged();
  expect_exit(result, 2, "",
              report(24, 21, "", "Permission denied trying to open file 'dir_NDBC.IMEDS'"));
  expect_directory();
}

TEST_F(UnprivilegedRun, second_output_file_that_cannot_be_created_leaves_the_first_untouched) {
  if (!prepare(0755)) GTEST_SKIP() << obstacle;
  set_up_one_station(one_record);
  // The existing writable dir_NDBC.IMEDS opens without being created and keeps its old content,
  // because the run stops at the next open before any header is written.
  put_with_mode("dir_NDBC.IMEDS", old_content(), 0666);
  const program_result result = run_unprivileged();
  expect_exit(result, 2, "",
              report(25, 22, "", "Permission denied trying to open file 'hs_NDBC.IMEDS'"));
  expect_directory();
}

TEST_F(UnprivilegedRun, unreadable_catalogue_stops_the_run_at_its_open) {
  if (!prepare(0777)) GTEST_SKIP() << obstacle;
  set_up_one_station(one_record);
  // 0600 gives uid 65534 no read access. The open on unit 10, statement 14, fails before any
  // output is created.
  chmod(run.file("NDBC_Stations.txt").c_str(), 0600);
  const program_result result = run_unprivileged();
  expect_exit(result, 2, "",
              report(14, 10, "", "Permission denied trying to open file 'NDBC_Stations.txt'"));
  expect_directory();
}

TEST_F(UnprivilegedRun, unreadable_station_file_stops_the_run_at_its_open) {
  if (!prepare(0777)) GTEST_SKIP() << obstacle;
  set_up_one_station(one_record);
  // The outputs are opened and B7's station line written before unit 11's open of the owner-only
  // file is refused.
  chmod(run.file("b7.txt").c_str(), 0600);
  for (std::size_t k = 0; k < 4; ++k) expect_output(k, header_blocks[k] + station_line("B7"));
  const program_result result = run_unprivileged();
  expect_exit(result, 2, "", report(55, 11, "", "Permission denied trying to open file 'b7.txt'"));
  expect_directory();
}

}  // namespace
