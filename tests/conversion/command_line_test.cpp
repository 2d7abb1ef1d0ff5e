// The converter's own command line: --help, -h and --version alone print and
// exit without opening a file; anything else is ignored as it always was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expected_output.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"

namespace {

using testing_support::farewell;
using testing_support::header_blocks;
using testing_support::output_names;
using testing_support::program_result;
using testing_support::run_options;
using testing_support::scratch_dir;

// Expected byte for byte on standard output for both --help and -h.
constexpr std::string_view usage =
    "Usage: quillmore\n"
    "\n"
    "Converts NDBC buoy observations into four time series in the IMEDS generic format.\n"
    "Works in the current directory: reads the station catalogue NDBC_Stations.txt and the\n"
    "observation file of each station it lists, and writes dir_NDBC.IMEDS, hs_NDBC.IMEDS,\n"
    "tp_NDBC.IMEDS and tm_NDBC.IMEDS there, replacing files of those names.\n"
    "Takes no options; quillmore-prepare makes its inputs from NDBC's own files.\n"
    "\n"
    "Exit status: 0 done, 1 storage refused, 2 any other failure (reported on standard\n"
    "error), 4 the failure report could not be written.\n";

// A directory where a conversion would replace every output file.
void fill(const scratch_dir& dir) {
  // A catalogue of zero stations, so a conversion writes only the header blocks. Old content in
  // every output file shows whether any of them was opened for writing.
  dir.write("NDBC_Stations.txt", "0\n");
  for (std::string_view name : output_names) dir.write(name, "old results\r\n");
}

TEST(converter_command_line, help_and_version_alone_print_and_leave_every_file_alone) {
  struct test_case {
    std::vector<std::string> arguments;
    std::string out;
  };
  const test_case cases[] = {
      {{"--help"}, std::string(usage)},
      {{"-h"}, std::string(usage)},
      {{"--version"}, "quillmore " QUILLMORE_VERSION "\n"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    scratch_dir dir;
    fill(dir);
    run_options options;
    options.arguments = c.arguments;
    program_result r = testing_support::run_program(dir.path(), options);
    // Exit 0 with an empty standard error, and each output file still holds its old text: nothing
    // was replaced.
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    for (std::string_view name : output_names) EXPECT_EQ(dir.read(name), "old results\r\n");
  }
}

TEST(converter_command_line, any_other_arguments_are_ignored_and_the_conversion_runs) {
  // Two options together, an option with another argument, an unknown option, a capitalised one,
  // one without dashes and an empty argument: none is taken as help or version.
  const std::vector<std::string> cases[] = {
      {"--help", "--version"}, {"--help", "x"}, {"-V"}, {"--HELP"}, {"help"}, {""},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments[0]);
    scratch_dir dir;
    fill(dir);
    run_options options;
    options.arguments = arguments;
    program_result r = testing_support::run_program(dir.path(), options);
    EXPECT_EQ(r.exit_status, 0);
    // With no stations listed, a conversion prints only the farewell, and each output file is
    // exactly its header block.
    EXPECT_EQ(r.out, farewell);
    EXPECT_EQ(r.err, "");
    for (std::size_t i = 0; i < output_names.size(); ++i)
      EXPECT_EQ(dir.read(output_names[i]), header_blocks[i]);
  }
}

TEST(converter_command_line, help_on_a_refused_standard_output_is_not_a_success) {
  scratch_dir dir;
  run_options options;
  options.arguments = {"--help"};
  // Every write to /dev/full is refused, so the usage text cannot be delivered. The run must not
  // exit 0, yet standard error stays empty.
  options.stdout_path = "/dev/full";
  program_result r = testing_support::run_program(dir.path(), options);
  EXPECT_NE(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
