// The output path, the reader and the open rules on a fake system that
// interrupts calls, takes part of a transfer or refuses, at chosen calls. The
// runtime's own platform layer runs above it as it is built for the program,
// so these tests see whether it repeats interrupted opens and reads and
// continues a write that the system took only in part.
//
// Each test is a whole run in memory: it ends the process (the fake exit
// throws), and the test compares the exit status, both console streams and
// every file byte for byte.
#include "support/fake_system.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "records/free_format_reader.hpp"
#include "runtime/units.hpp"

namespace {

using fake_system::behaviour;

// One complete write statement of one record.
void write_record(runtime::unit_number unit, std::int32_t statement, std::string_view text) {
  runtime::connection& conn = runtime::begin_transfer(unit, statement, runtime::transfer::write);
  runtime::emit_record(conn, text);
  runtime::end_write_statement(conn);
}

// Records of many lengths: short ones that collect in pending output, and
// every 500th one longer than a direct write's threshold.
std::vector<std::string> output_records() {
  std::vector<std::string> records;
  for (int i = 0; i < 3000; ++i) {
    std::string text = " record " + std::to_string(i) + " ";
    if (i % 500 == 499) {
      text.append(5000, static_cast<char>('a' + i % 26));
    } else {
      text.append(static_cast<std::size_t>(i % 97), '.');
    }
    records.push_back(text);
  }
  return records;
}

std::string with_line_ends(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& record : records) bytes += record + "\r\n";
  return bytes;
}

// The whole output run: an existing output file with longer old content is
// written record by record, with a progress line on the console every 100
// records, then closed; the run ends normally.
void output_run(const std::vector<std::string>& records) {
  runtime::init_units();
  runtime::open_for_writing(21, "out.txt", 24);
  for (std::size_t i = 0; i < records.size(); ++i) {
    write_record(21, 30, records[i]);
    if (i % 100 == 0) write_record(runtime::console_unit, 56, " station " + std::to_string(i));
  }
  runtime::close_unit(21, 78);
  runtime::terminate_normally();
}

std::string console_lines(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; i += 100) bytes += " station " + std::to_string(i) + "\r\n";
  return bytes;
}

struct fault_plan {
  const char* label;
  behaviour opens, reads, writes;
};

behaviour interrupting(int every) {
  behaviour b;
  b.interrupt_every = every;
  return b;
}

behaviour taking_at_most(std::size_t bytes, int interrupt_every = 0) {
  behaviour b;
  b.at_most = bytes;
  b.interrupt_every = interrupt_every;
  return b;
}

const fault_plan fault_plans[] = {
    {"no faults", {}, {}, {}},
    {"every other open interrupted", interrupting(2), {}, {}},
    {"every other read interrupted", {}, interrupting(2), {}},
    {"every third write interrupted", {}, {}, interrupting(3)},
    {"reads of one byte", {}, taking_at_most(1), {}},
    {"reads of 13 bytes, every other interrupted", {}, taking_at_most(13, 2), {}},
    {"writes of one byte", {}, {}, taking_at_most(1)},
    {"writes of 1000 bytes, every other interrupted", {}, {}, taking_at_most(1000, 2)},
    {"all of it at once", interrupting(2), taking_at_most(7, 3), taking_at_most(333, 2)},
};

void PrintTo(const fault_plan& plan, std::ostream* out) { *out << plan.label; }

class FaultPlan : public testing::TestWithParam<fault_plan> {};

TEST_P(FaultPlan, output_reaches_the_file_and_the_console_whole_and_in_order) {
  const fault_plan& plan = GetParam();
  fake_system::system_state& system = fake_system::reset();
  system.opens = plan.opens;
  system.writes = plan.writes;
  system.files["out.txt"].bytes = std::string(200000, 'o');  // old content, cut by the run
  const std::vector<std::string> records = output_records();

  EXPECT_EQ(fake_system::run_process([&] { output_run(records); }), 0);
  EXPECT_EQ(system.files["out.txt"].bytes, with_line_ends(records));
  EXPECT_EQ(system.standard_output, console_lines(records.size()));
  EXPECT_EQ(system.standard_error, "");
  if (plan.opens.interrupt_every > 0 || plan.writes.interrupt_every > 0) {
    EXPECT_GT(system.calls_interrupted, 0);
  }
}

// Observation-like records in layouts the reader must take alike: blanks,
// commas, CR LF and LF, a record over two lines.
std::string observation_bytes(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 4) {
      case 0:
        bytes += n + " " + std::to_string(i * 7) + " -" + n + " 1.5 " + n + ".25\r\n";
        break;
      case 1:
        bytes += n + "," + std::to_string(i * 7) + ",-" + n + ",1.5," + n + ".25\n";
        break;
      case 2:
        bytes += "  " + n + "   " + std::to_string(i * 7) + "\r\n -" + n + " 1.5 " + n + ".25\n";
        break;
      default:
        bytes += n + " " + std::to_string(i * 7) + " -" + n + " 15e-1 " + n + ".25 extra\r\n";
        break;
    }
  }
  return bytes;
}

std::string expected_transcript(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += std::to_string(i) + " " + std::to_string(i * 7) + " " + std::to_string(-i) + " 1.5 " +
            std::to_string(i + 0.25).substr(0, std::to_string(i).size() + 3) + "\n";
  }
  return text;
}

// Reads obs.txt to its end on unit 11, five items per record, and writes
// what it read into `transcript`.
void reading_run(std::string& transcript) {
  runtime::init_units();
  runtime::open_existing_for_reading(11, "obs.txt", 55);
  records::read_state read;
  for (;;) {
    std::int32_t a = 0, b = 0, c = 0;
    double x = 0, y = 0;
    records::begin_read(read, 11, 58, true);
    records::read_integer(read, a);
    records::read_integer(read, b);
    records::read_integer(read, c);
    records::read_double(read, x);
    records::read_double(read, y);
    if (records::end_read(read) != records::read_status::ok) break;
    std::string y_text = std::to_string(y);
    y_text.resize(y_text.find('.') + 3);
    transcript += std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                  (x == 1.5 ? "1.5" : std::to_string(x)) + " " + y_text + "\n";
  }
  runtime::close_unit(11, 73);
  runtime::terminate_normally();
}

TEST_P(FaultPlan, the_reader_reads_every_record_as_written) {
  const fault_plan& plan = GetParam();
  fake_system::system_state& system = fake_system::reset();
  system.opens = plan.opens;
  system.reads = plan.reads;
  constexpr int count = 6000;  // more than one buffer of input
  system.files["obs.txt"].bytes = observation_bytes(count);

  std::string transcript;
  EXPECT_EQ(fake_system::run_process([&] { reading_run(transcript); }), 0);
  EXPECT_EQ(transcript, expected_transcript(count));
  EXPECT_EQ(system.standard_error, "");
  if (plan.opens.interrupt_every > 0 || plan.reads.interrupt_every > 0) {
    EXPECT_GT(system.calls_interrupted, 0);
  }
}

template <typename Case>
std::string name_of(const testing::TestParamInfo<Case>& param) {
  std::string name;
  for (const char* c = param.param.label; *c != '\0'; ++c)
    name += (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(fake_system, FaultPlan, testing::ValuesIn(fault_plans),
                         name_of<fault_plan>);

// ---- Refusals: the report, the status and what the files hold ----

struct refusal_case {
  const char* label;
  void (*arrange)(fake_system::system_state&);
  void (*run)();
  int status;
  const char* standard_error;
  const char* out_txt;  // what out.txt holds afterwards (nullptr: it does not exist)
};

void write_two_records() {
  runtime::init_units();
  runtime::open_for_writing(21, "out.txt", 24);
  write_record(21, 30, " header");
  write_record(21, 31, " second");
  runtime::close_unit(21, 78);
  runtime::terminate_normally();
}

void read_station_file() {
  runtime::init_units();
  runtime::open_existing_for_reading(11, "b7.txt", 55);
  records::read_state read;
  std::int32_t n = 0;
  records::begin_read(read, 11, 58, true);
  records::read_integer(read, n);
  records::end_read(read);
  runtime::terminate_normally();
}

// 70 records of 1000 bytes each with their CR LF: more than the 64 KiB a
// file collects, so the first block is written out while the write statement
// of the 66th record runs.
void write_many_records() {
  runtime::init_units();
  runtime::open_for_writing(21, "out.txt", 24);
  for (int i = 0; i < 70; ++i)
    write_record(21, 40, std::string(998, static_cast<char>('a' + i % 26)));
  runtime::terminate_normally();
}

std::string records_of_a_to(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i)
    bytes += std::string(998, static_cast<char>('a' + i % 26)) + "\r\n";
  return bytes;
}

// Two writes of 1700 bytes take 3400 bytes of the first block before the
// disk is full: the file is cut back to the three whole records among them.
const std::string three_whole_records = records_of_a_to(3);

const refusal_case refusal_cases[] = {
    {"missing station file", [](fake_system::system_state&) {}, read_station_file, 2,
     "At line 55 of file quillmore (unit = 11, file = '')\n"
     "quillmore runtime error: File 'b7.txt' does not exist\n",
     nullptr},
    {"station file that may not be read",
     [](fake_system::system_state& s) {
       s.files["b7.txt"].bytes = "1\n";
       s.files["b7.txt"].unreadable = true;
     },
     read_station_file, 2,
     "At line 55 of file quillmore (unit = 11, file = '')\n"
     "quillmore runtime error: Permission denied trying to open file 'b7.txt'\n",
     nullptr},
    {"station file that is a directory",
     [](fake_system::system_state& s) { s.files["b7.txt"].directory = true; }, read_station_file, 2,
     "At line 55 of file quillmore (unit = 11, file = '')\n"
     "quillmore runtime error: 'b7.txt' is a directory\n",
     nullptr},
    {"read refused",
     [](fake_system::system_state& s) {
       s.files["b7.txt"].bytes = "12\n";
       s.reads.target = "b7.txt";
       s.reads.refuse_at = 1;
       s.reads.refuse_error = EIO;
     },
     read_station_file, 2,
     "At line 58 of file quillmore (unit = 11, file = 'b7.txt')\n"
     "quillmore runtime error: Input/output error\n",
     nullptr},
    {"output file that is a directory",
     [](fake_system::system_state& s) { s.files["out.txt"].directory = true; }, write_two_records,
     2,
     "At line 24 of file quillmore (unit = 21, file = '')\n"
     "quillmore runtime error: 'out.txt' is a directory\n",
     ""},
    {"output file that cannot be created",
     [](fake_system::system_state& s) {
       s.opens.refuse_at = 1;
       s.opens.refuse_error = ENOSPC;
     },
     write_two_records, 2,
     "At line 24 of file quillmore (unit = 21, file = '')\n"
     "quillmore runtime error: No space left on device\n",
     nullptr},
    {"read-only output file opens for reading and refuses the first write",
     [](fake_system::system_state& s) {
       s.files["out.txt"].bytes = "old\r\n";
       s.files["out.txt"].read_only = true;
     },
     write_two_records, 2,
     "At line 30 of file quillmore (unit = 21, file = 'out.txt')\n"
     "quillmore runtime error: Cannot write to file opened for READ\n",
     "old\r\n"},
    {"output file on a read-only file system opens for reading",
     [](fake_system::system_state& s) {
       s.files["out.txt"].bytes = "old\r\n";
       s.files["out.txt"].on_read_only_system = true;
     },
     write_two_records, 2,
     "At line 30 of file quillmore (unit = 21, file = 'out.txt')\n"
     "quillmore runtime error: Cannot write to file opened for READ\n",
     "old\r\n"},
    {"output file that may be written but not read opens for writing only",
     [](fake_system::system_state& s) {
       s.files["out.txt"].bytes = "old content\r\n";
       s.files["out.txt"].unreadable = true;
     },
     write_two_records, 0, "", " header\r\n second\r\n"},
    {"cut of old content refused",
     [](fake_system::system_state& s) {
       s.files["out.txt"].bytes = "old content\r\n";
       s.truncations.refuse_at = 1;
       s.truncations.refuse_error = EPERM;
     },
     write_two_records, 2,
     "At line 30 of file quillmore (unit = 21, file = 'out.txt')\n"
     "quillmore runtime error: Operation not permitted\n",
     " header\r\nnt\r\n"},
    {"disk full in the middle of a block: the file ends on its last whole record",
     [](fake_system::system_state& s) {
       s.writes.target = "out.txt";
       s.writes.at_most = 1700;
       s.writes.refuse_at = 3;
       s.writes.refuse_error = ENOSPC;
     },
     write_many_records, 2,
     "At line 40 of file quillmore (unit = 21, file = 'out.txt')\n"
     "quillmore runtime error: No space left on device\n",
     three_whole_records.c_str()},
};

void PrintTo(const refusal_case& c, std::ostream* out) { *out << c.label; }

class Refusal : public testing::TestWithParam<refusal_case> {};

TEST_P(Refusal, is_reported_with_its_statement_and_leaves_whole_records) {
  const refusal_case& c = GetParam();
  fake_system::system_state& system = fake_system::reset();
  c.arrange(system);

  EXPECT_EQ(fake_system::run_process(c.run), c.status);
  EXPECT_EQ(system.standard_error, c.standard_error);
  EXPECT_EQ(system.standard_output, "");
  const auto out = system.files.find("out.txt");
  if (c.out_txt == nullptr) {
    EXPECT_EQ(out, system.files.end());
  } else {
    ASSERT_NE(out, system.files.end());
    EXPECT_EQ(out->second.bytes, c.out_txt);
  }
}

INSTANTIATE_TEST_SUITE_P(fake_system, Refusal, testing::ValuesIn(refusal_cases),
                         name_of<refusal_case>);

}  // namespace
