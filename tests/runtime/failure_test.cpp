// Failure reports and termination, in process: the three report forms with
// their exact lines and exit statuses, a report that standard error refuses,
// a failure met while a report is produced, and what termination does with
// every unit still connected, normally or after a report.
//
// Every report ends the process, so each case runs in a death test child;
// the files it leaves are checked afterwards in the test's own directory.
#include "runtime/failure.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>

#include "runtime/unit_table.hpp"
#include "runtime/units.hpp"
#include "support/scratch_dir.hpp"

namespace {

using testing_support::scratch_dir;
using testing_support::working_directory;

// Standard output or error of the death test child onto another file.
void reopen_standard(int fd, const char* path) {
  // The child opens the file itself, so the parent's standard streams stay as they are. Status 120
  // is one no case expects, so a failed open fails the case instead of letting output go
  // elsewhere.
  const int opened = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (opened < 0) _exit(120);
  // After dup2 the file sits on fd, and the extra descriptor is closed so that only fd refers to
  // it.
  dup2(opened, fd);
  close(opened);
}

// One complete write statement of one record.
void write_record(runtime::unit_number unit, std::int32_t statement, std::string_view text) {
  // The three calls make up one write statement; the files checked later hold each record followed
  // by CR LF.
  runtime::connection& conn = runtime::begin_transfer(unit, statement, runtime::transfer::write);
  runtime::emit_record(conn, text);
  runtime::end_write_statement(conn);
}

// Gives each test its own scratch directory as working directory, so files a child leaves can be
// read afterwards by name.
class FailureReport : public testing::Test {
 protected:
  // cwd is built from dir's path. That works because dir is declared first and members are built
  // in declaration order; on destruction the order reverses, so cwd goes before dir.
  FailureReport() : cwd(dir.path()) {}
  scratch_dir dir;
  working_directory cwd;
};

// ---- The locus line, by unit ----

struct locus_case {
  const char* label;
  std::int32_t statement;
  runtime::unit_number unit;
  bool connect_unit;  // open the unit on "report.txt   " first
  // The whole first line of standard error expected for this case.
  const char* locus;
};
// Lets gtest print the label instead of the struct's bytes.
void PrintTo(const locus_case& c, std::ostream* os) { *os << c.label; }

class FailureReportLocus : public FailureReport, public testing::WithParamInterface<locus_case> {};

// The locus line names the file only for a unit in the table, and drops trailing blanks from that
// name. Units 5 and 6 are named stdin and stdout without being connected. An unconnected positive
// unit shows only its number, and zero or a negative unit shows neither. The statement prints as a
// full signed 32-bit value.
TEST_P(FailureReportLocus, names_statement_unit_and_file_by_the_unit_and_ends_with_status_two) {
  const locus_case c = GetParam();
  // The reason is printed as it is: nothing in it is a format.
  const std::string expected =
      std::string(c.locus) + "\nquillmore runtime error: Disk 100% full for '%s' (%d)\n";
  // EXPECT_EXIT runs the block in a child and compares its whole standard error; each child calls
  // init_units before any other runtime call.
  EXPECT_EXIT(
      {
        runtime::init_units();
        if (c.connect_unit) runtime::open_for_writing(c.unit, "report.txt   ", 24);
        runtime::report_failure(c.statement, c.unit, "Disk 100% full for '%s' (%d)");
      },
      testing::ExitedWithCode(2), testing::Eq(expected));
}

// Test names come from the labels.
INSTANTIATE_TEST_SUITE_P(
    Units, FailureReportLocus,
    testing::Values(
        locus_case{"unit_in_the_table_with_its_name_trimmed", 7, 30, true,
                   "At line 7 of file quillmore (unit = 30, file = 'report.txt')"},
        locus_case{"console_unit", INT32_MAX, 6, false,
                   "At line 2147483647 of file quillmore (unit = 6, file = 'stdout')"},
        locus_case{"input_unit_with_the_most_negative_statement", INT32_MIN, 5, false,
                   "At line -2147483648 of file quillmore (unit = 5, file = 'stdin')"},
        locus_case{"unit_not_in_the_table", 12, 31, false,
                   "At line 12 of file quillmore (unit = 31)"},
        locus_case{"largest_unit_not_in_the_table", -1, INT32_MAX, false,
                   "At line -1 of file quillmore (unit = 2147483647)"},
        locus_case{"unit_zero_although_connected", 5, 0, false, "At line 5 of file quillmore"},
        locus_case{"negative_unit", -9, -4, false, "At line -9 of file quillmore"},
        locus_case{"most_negative_unit", 0, INT32_MIN, false, "At line 0 of file quillmore"}),
    [](const testing::TestParamInfo<locus_case>& p) { return std::string(p.param.label); });

// ---- Failed opens: the unit is in the table with an empty name ----

struct open_failure_case {
  const char* label;
  bool for_writing;
  runtime::unit_number unit;
  std::int32_t statement;
  // The name exactly as passed to the open, blanks included.
  std::string name;
  // The reason expected after the banner.
  std::string reason;
};
void PrintTo(const open_failure_case& c, std::ostream* os) { *os << c.label; }

class FailedOpenReport : public FailureReport,
                         public testing::WithParamInterface<open_failure_case> {};

// lead.txt exists as a regular file and sub as a directory. Both are made in the parent before the
// child starts, so the child's opens meet them in the working directory.
TEST_P(FailedOpenReport, shows_an_empty_file_name_and_the_reason_of_the_refusal) {
  const open_failure_case& c = GetParam();
  dir.write("lead.txt", "x\n");
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  // The statement shown is the open's own, and the file name is empty even though a name was
  // given.
  const std::string expected = "At line " + std::to_string(c.statement) +
                               " of file quillmore (unit = " + std::to_string(c.unit) +
                               ", file = '')\nquillmore runtime error: " + c.reason + "\n";
  EXPECT_EXIT(
      {
        runtime::init_units();
        if (c.for_writing) {
          runtime::open_for_writing(c.unit, c.name, c.statement);
        } else {
          runtime::open_existing_for_reading(c.unit, c.name, c.statement);
        }
      },
      testing::ExitedWithCode(2), testing::Eq(expected));
}

// Trailing blanks go and leading blanks stay, so "  lead.txt   " misses the existing lead.txt. A
// name of blanks alone reports as empty. A path through a regular file and an overlong name give
// only the system's message, without the name.
INSTANTIATE_TEST_SUITE_P(
    Names, FailedOpenReport,
    testing::Values(
        open_failure_case{"missing_input", false, 10, 14, "absent.txt",
                          "File 'absent.txt' does not exist"},
        open_failure_case{"leading_blanks_kept_trailing_removed", false, 11, 55, "  lead.txt   ",
                          "File '  lead.txt' does not exist"},
        open_failure_case{"blanks_only", false, 11, 55, "     ", "File '' does not exist"},
        open_failure_case{"empty_name", false, 11, 55, "", "File '' does not exist"},
        open_failure_case{"input_directory", false, 11, 55, "sub", "'sub' is a directory"},
        open_failure_case{"file_used_as_a_directory", false, 11, 55, "lead.txt/x",
                          "Not a directory"},
        open_failure_case{"output_directory", true, 23, 26, "sub  ", "'sub' is a directory"},
        open_failure_case{"output_in_a_missing_directory", true, 21, 24, "none/out.txt",
                          "File 'none/out.txt' does not exist"},
        open_failure_case{"output_name_too_long", true, 22, 25, std::string(300, 'n'),
                          "File name too long"}),
    [](const testing::TestParamInfo<open_failure_case>& p) { return std::string(p.param.label); });

// ---- The other two forms ----

TEST_F(FailureReport, runtime_error_writes_the_banner_line_alone_with_status_two) {
  // This form has no locus line.
  EXPECT_EXIT(
      {
        runtime::init_units();
        runtime::report_runtime_error(
            "Attempt to allocate negative amount of memory. Possible integer overflow");
      },
      testing::ExitedWithCode(2),
      testing::Eq("quillmore runtime error: Attempt to allocate negative amount of memory. "
                  "Possible integer overflow\n"));
}

class OperatingSystemReport : public FailureReport,
                              public testing::WithParamInterface<const char*> {};

// Status 1 and a fixed first line whatever the message; the message follows on its own line.
TEST_P(OperatingSystemReport, writes_the_shortage_and_the_message_with_status_one) {
  EXPECT_EXIT(
      {
        runtime::init_units();
        runtime::report_os_error(GetParam());
      },
      testing::ExitedWithCode(1),
      testing::Eq("Operating system error: Cannot allocate memory\n" + std::string(GetParam()) +
                  "\n"));
}

INSTANTIATE_TEST_SUITE_P(Messages, OperatingSystemReport,
                         testing::Values("Out of memory", "Memory allocation failed"),
                         [](const testing::TestParamInfo<const char*>& p) {
                           // The two messages differ in their first letter, which is all this name
                           // choice looks at.
                           return std::string(p.param[0] == 'O' ? "out_of_memory"
                                                                : "memory_allocation_failed");
                         });

// ---- Status 4 ----

enum class report_kind { failure, runtime_error, os_error };

class UndeliveredReport : public FailureReport, public testing::WithParamInterface<report_kind> {};

// No case breaks, since each report ends the process; abort runs only if a report returned.
[[noreturn]] void make_report(report_kind kind) {
  switch (kind) {
    case report_kind::failure:
      runtime::report_failure(58, 30, "End of file");
    case report_kind::runtime_error:
      runtime::report_runtime_error("Something");
    case report_kind::os_error:
      runtime::report_os_error("Out of memory");
  }
  std::abort();
}

// With standard error on /dev/full, where every write fails, nothing reaches the captured stream
// and the status becomes 4 for every form. Unit 30's record is still written out.
TEST_P(UndeliveredReport, refused_by_standard_error_ends_with_status_four_and_files_written_out) {
  EXPECT_EXIT(
      {
        runtime::init_units();
        runtime::open_for_writing(30, "pending.txt", 24);
        write_record(30, 30, "kept");
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, 2);
        make_report(GetParam());
      },
      testing::ExitedWithCode(4), testing::Eq(""));
  // Read in the parent after the child has ended; the file stays in the test's directory.
  EXPECT_EQ(dir.read("pending.txt"), "kept\r\n");
}

// With report_in_progress already set, a new report is a failure met inside a report. It ends with
// status 4, writes nothing to standard error, and still writes out unit 30.
TEST_P(UndeliveredReport, failure_met_while_a_report_is_produced_ends_with_status_four) {
  EXPECT_EXIT(
      {
        runtime::init_units();
        runtime::open_for_writing(30, "pending.txt", 24);
        write_record(30, 30, "kept");
        runtime::report_in_progress() = true;  // a report is under way
        make_report(GetParam());
      },
      testing::ExitedWithCode(4), testing::Eq(""));
  EXPECT_EQ(dir.read("pending.txt"), "kept\r\n");
}

INSTANTIATE_TEST_SUITE_P(Forms, UndeliveredReport,
                         testing::Values(report_kind::failure, report_kind::runtime_error,
                                         report_kind::os_error),
                         [](const testing::TestParamInfo<report_kind>& p) {
                           switch (p.param) {
                             case report_kind::failure:
                               return std::string("report_failure");
                             case report_kind::runtime_error:
                               return std::string("runtime_error");
                             case report_kind::os_error:
                               return std::string("os_error");
                           }
                           // Reached only for a value outside the three enumerators.
                           return std::string();
                         });

// ---- Termination ----

struct after_report_case {
  report_kind kind;
  // The exit status that the report's form gives.
  int status;
  // The whole standard error expected from the child.
  const char* err;
};

class TerminationAfterReport : public FailureReport,
                               public testing::WithParamInterface<after_report_case> {};

// Unit 31 on /dev/full refuses its record at termination. Units 30 and 32 on either side of it,
// and the console on console.txt, are still written out. The refusal adds nothing to standard
// error and leaves the report's status unchanged.
TEST_P(TerminationAfterReport, writes_out_every_unit_ignores_refusals_and_keeps_the_status) {
  const after_report_case c = GetParam();
  EXPECT_EXIT(
      {
        reopen_standard(1, "console.txt");
        runtime::init_units();
        runtime::open_for_writing(30, "first.txt", 24);
        runtime::open_for_writing(31, "/dev/full", 25);
        runtime::open_for_writing(32, "second.txt", 26);
        write_record(30, 30, "first");
        write_record(31, 31, "refused");
        write_record(32, 32, "second");
        write_record(6, 56, "console");
        make_report(c.kind);
      },
      testing::ExitedWithCode(c.status), testing::Eq(c.err));
  // Each file holds only its own record with CR LF, so nothing was lost or doubled.
  EXPECT_EQ(dir.read("first.txt"), "first\r\n");
  EXPECT_EQ(dir.read("second.txt"), "second\r\n");
  EXPECT_EQ(dir.read("console.txt"), "console\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TerminationAfterReport,
    testing::Values(
        after_report_case{report_kind::failure, 2,
                          "At line 58 of file quillmore (unit = 30, file = 'first.txt')\n"
                          "quillmore runtime error: End of file\n"},
        after_report_case{report_kind::runtime_error, 2, "quillmore runtime error: Something\n"},
        after_report_case{report_kind::os_error, 1,
                          "Operating system error: Cannot allocate memory\nOut of memory\n"}),
    [](const testing::TestParamInfo<after_report_case>& p) {
      switch (p.param.kind) {
        case report_kind::failure:
          return std::string("report_failure");
        case report_kind::runtime_error:
          return std::string("runtime_error");
        case report_kind::os_error:
          return std::string("os_error");
      }
      return std::string();
    });

// Termination writes out each unit's record, the console's too, and exits 0 with nothing on
// standard error.
TEST_F(FailureReport, normal_termination_writes_out_every_unit_with_status_zero) {
  EXPECT_EXIT(
      {
        reopen_standard(1, "console.txt");
        runtime::init_units();
        runtime::open_for_writing(30, "first.txt", 24);
        runtime::open_for_writing(31, "second.txt", 25);
        write_record(30, 30, "first");
        write_record(31, 31, "second");
        write_record(6, 56, "console");
        runtime::terminate_normally();
      },
      testing::ExitedWithCode(0), testing::Eq(""));
  EXPECT_EQ(dir.read("first.txt"), "first\r\n");
  EXPECT_EQ(dir.read("second.txt"), "second\r\n");
  EXPECT_EQ(dir.read("console.txt"), "console\r\n");
}

TEST_F(FailureReport, normal_termination_with_refused_output_gives_one_banner_line_and_status_two) {
  // The console and unit 31 both refuse; unit 30 is still written out.
  EXPECT_EXIT(
      {
        reopen_standard(1, "/dev/full");
        runtime::init_units();
        runtime::open_for_writing(31, "/dev/full", 25);
        runtime::open_for_writing(30, "kept.txt", 24);
        write_record(6, 56, "console");
        write_record(31, 31, "refused");
        write_record(30, 30, "kept");
        runtime::terminate_normally();
      },
      testing::ExitedWithCode(2),
      testing::Eq("quillmore runtime error: No space left on device\n"));
  // Unit 31 was opened before unit 30, and both it and the console refused, yet unit 30's record
  // is still written; the two refusals give only one banner line.
  EXPECT_EQ(dir.read("kept.txt"), "kept\r\n");
}

// Opening /dev/full is not itself a refusal. With no record written, termination has nothing for
// it to refuse and exits 0.
TEST_F(FailureReport, normal_termination_with_nothing_pending_on_a_full_device_gives_status_zero) {
  EXPECT_EXIT(
      {
        reopen_standard(1, "/dev/full");
        runtime::init_units();
        runtime::open_for_writing(31, "/dev/full", 25);
        runtime::terminate_normally();
      },
      testing::ExitedWithCode(0), testing::Eq(""));
}

}  // namespace
