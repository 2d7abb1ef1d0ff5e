// Inputs that could make the preparer's memory or messages grow without
// bound: a station list that is a device or huge, and many stations without
// a position.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ndbc_headers.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"

namespace fs = std::filesystem;
using testing_support::program_result;
using testing_support::run_options;
using testing_support::scratch_dir;

namespace {

using testing_support::realtime_header;
// One realtime record with a wave height, appended after the header so that each station file has
// data to prepare.
constexpr std::string_view record =
    "2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n";

// The program runs with the scratch folder as its working directory, so relative names such as out
// and 41001.txt resolve inside it.
program_result prepare(const scratch_dir& dir, std::vector<std::string> arguments) {
  run_options options;
  options.program = QUILLMORE_PREPARE_BINARY;
  options.arguments = std::move(arguments);
  return testing_support::run_program(dir.path(), options);
}

// Devices are refused as not regular files, and a file over the size limit is refused before being
// read; every case exits with status 2, writes nothing to standard output and creates no output
// directory.
TEST(bounded_inputs, a_station_list_must_be_a_regular_file_of_at_most_64_mb) {
  scratch_dir dir;
  dir.write("41001.txt", std::string(realtime_header) + std::string(record));
  {
    // Sparse: no disk space taken.
    std::FILE* big = std::fopen(dir.file("huge_table.txt").c_str(), "wb");
    ASSERT_NE(big, nullptr);
    std::fclose(big);
    // The size is 64,000,001 bytes, one byte past 64,000,000.
    fs::resize_file(dir.file("huge_table.txt"), 64'000'001);
  }
  struct test_case {
    std::string list;
    std::string err;
  };
  const test_case cases[] = {
      {"/dev/zero",
       "quillmore-prepare: --stations: cannot read /dev/zero: not a regular file (a station list "
       "must be a "
       "file)\n"},
      {"/dev/urandom",
       "quillmore-prepare: --stations: cannot read /dev/urandom: not a regular file (a station "
       "list must be "
       "a file)\n"},
      {"huge_table.txt",
       "quillmore-prepare: --stations: huge_table.txt: larger than 64 MB, which no station list "
       "is\n"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.list);
    program_result r = prepare(dir, {"--stations", c.list, "--out", "out", "41001.txt"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir.file("out")));
  }
}

// With 25 stations and no positions given, the message counts all 25 but names only the first 20
// and adds "... and 5 more" (25 − 20), both in the list of ids and in the --position template
// lines.
TEST(bounded_inputs, stations_without_a_position_are_named_up_to_twenty) {
  scratch_dir dir;
  std::vector<std::string> arguments = {"--out", "out"};
  std::string named, lines;
  for (int i = 0; i < 25; ++i) {
    const std::string id = std::to_string(41100 + i);
    dir.write(id + ".txt", std::string(realtime_header) + std::string(record));
    arguments.push_back(id + ".txt");
    // Only the first 20 ids go into the expected names and template lines.
    if (i < 20) {
      named += " " + id;
      lines += "  --position " + id + ",LAT,LON\n";
    }
  }
  program_result r = prepare(dir, arguments);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err, "quillmore-prepare: no position for 25 stations:" + named +
                       " ... and 5 more\n  give NDBC's station table or activestations.xml with "
                       "--stations FILE, or each position with --position ID,LAT,LON (latitude "
                       "first):\n" +
                       lines + "  ... and 5 more\n");
}

}  // namespace
