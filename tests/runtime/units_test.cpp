// Connections, in process: when output reaches the system (8192 bytes of
// pending output on pipes and devices, 64 KiB on regular files, pieces over
// 4096 bytes written directly, a terminal at once), the one-time cut of old content, the
// already-connected test by file identity, the console device names, refused reads and writes, and
// input delivered untranslated.
//
// Cases that end the process run in death test children; the others run
// here and look at the files after each step.
#include "runtime/units.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/failure.hpp"
#include "support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::scratch_dir;
using testing_support::working_directory;

// One complete write statement of one record.
void write_record(runtime::unit_number unit, std::int32_t statement, std::string_view text) {
  // These three calls make up one write statement. The cut of old content and the reports of
  // refused writes are tied to the statement's end, as the OldContent and refusal tests show.
  runtime::connection& conn = runtime::begin_transfer(unit, statement, runtime::transfer::write);
  runtime::emit_record(conn, text);
  runtime::end_write_statement(conn);
}

// A record whose piece (record and CR LF) has the given size.
std::string record_of_piece(std::size_t piece, char fill) { return std::string(piece - 2, fill); }
// A piece is its record plus CR LF, so piece(1024, 'a') is 1022 'a' then "\r\n", and piece(2, c)
// is the empty record. record_of_piece subtracts 2, so every size used must be at least 2.
std::string piece(std::size_t size, char fill) { return record_of_piece(size, fill) + "\r\n"; }

// Used only inside death-test children to point a standard descriptor at a scratch file. Exit code
// 120 makes a failed open show up as a wrong exit code instead of a misleading runtime message.
void redirect_standard(int fd, const char* path, int flags) {
  const int opened = open(path, flags, 0644);
  if (opened < 0) _exit(120);
  // dup2 makes fd refer to the opened file, so the extra descriptor is closed and only fd stays
  // open on it.
  dup2(opened, fd);
  close(opened);
}

// Each test starts with freshly initialised units, inside a scratch directory that is also the
// working directory, so relative names such as "out.txt" land there.
class Connections : public testing::Test {
 protected:
  // cwd is built from dir.path(), which works because dir is declared, and so constructed, before
  // cwd.
  Connections() : cwd(dir.path()) { runtime::init_units(); }
  // Closes every unit number the tests below connect, with statement 0. Closing an unconnected
  // unit does nothing, so tests that never used a unit are unaffected.
  ~Connections() override {
    for (runtime::unit_number unit : {10, 11, 21, 22, 23, 24, 30, 31}) runtime::close_unit(unit, 0);
  }
  // Returns the whole current content of a scratch file, which is what has reached the system for
  // a regular file.
  std::string file(std::string_view name) const { return dir.read(name); }
  scratch_dir dir;
  working_directory cwd;
};

// ---- Buffered output ----

// Pipes and devices collect 8192 bytes of pending output, like the console;
// regular files collect 64 KiB. A FIFO stands for a pipe: what has reached
// the system is what its reader can take.
struct buffered_destination {
  // Used by PrintTo as the case's name in gtest output.
  const char* label;
  // True to use a FIFO standing for a pipe, false for a regular file.
  bool fifo;
  // Bytes of pending output the destination holds before any of it goes to the system.
  std::size_t limit;
};
// Gives gtest a readable name for the parameter in failure messages.
void PrintTo(const buffered_destination& d, std::ostream* os) { *os << d.label; }

class BufferedOutput : public Connections,
                       public testing::WithParamInterface<buffered_destination> {
 protected:
  void open_destination() {
    if (GetParam().fifo) {
      // The FIFO and its reader exist before the unit opens "out". A non-blocking read-only open
      // succeeds with no writer, and the unit's later write open then finds a reader instead of
      // blocking.
      ASSERT_EQ(mkfifo(dir.file("out").c_str(), 0644), 0);
      reader = open(dir.file("out").c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    }
    // "out" is relative, so it resolves inside the scratch directory where the FIFO was made.
    runtime::open_for_writing(30, "out", 24);
  }
  // Everything that has reached the system so far.
  std::string arrived() {
    // A regular file keeps its bytes, so rereading the file gives everything written so far.
    if (!GetParam().fifo) return file("out");
    char buffer[65536];
    ssize_t n;
    // Reading a FIFO consumes its bytes, so they are gathered into received across calls. The
    // non-blocking read ends the loop once the pipe is empty.
    while ((n = read(reader, buffer, sizeof buffer)) > 0)
      received.append(buffer, static_cast<std::size_t>(n));
    return received;
  }
  // The unit is closed first so its last output is written while the reader is still open.
  ~BufferedOutput() override {
    runtime::close_unit(30, 0);
    if (reader >= 0) close(reader);
  }
  // Stays -1 for the regular-file case, so the destructor only closes a descriptor that was
  // opened.
  int reader = -1;
  std::string received;
};

// The pipe holds 8192 bytes before writing, the regular file 65536.
INSTANTIATE_TEST_SUITE_P(Destinations, BufferedOutput,
                         testing::Values(buffered_destination{"pipe", true, 8192},
                                         buffered_destination{"regular_file", false, 65536}));

// limit / 1024 pieces of 1024 bytes fill the pending output exactly: 8 for the pipe, 64 for the
// file, with nothing arriving. The next piece would make 9216 (or 66560), so the held bytes go out
// and the new piece waits for the close.
TEST_P(BufferedOutput, records_reach_the_system_only_when_the_pending_limit_is_exceeded) {
  open_destination();
  std::string all;
  for (std::size_t n = 0; n < GetParam().limit / 1024; ++n) {
    const char fill = static_cast<char>('a' + n % 26);
    write_record(30, 30, record_of_piece(1024, fill));
    all += piece(1024, fill);
    EXPECT_EQ(arrived(), "") << "after " << all.size() << " bytes";
  }
  write_record(30, 30, record_of_piece(1024, '!'));  // one over: the pending output goes out
  EXPECT_EQ(arrived(), all);
  all += piece(1024, '!');
  // Closing hands over the last held piece, so everything sent has now arrived.
  runtime::close_unit(30, 78);
  EXPECT_EQ(arrived(), all);
}

// Rule traced by the tables: a piece joins pending output only if the total stays within the
// limit. Otherwise the pending bytes go out first, and then a piece over 4096 is written directly
// while a smaller one is held.
TEST_F(Connections, pieces_over_4096_bytes_that_cannot_join_pending_output_are_written_directly) {
  struct step {
    std::size_t size;
    std::size_t arrived_after;  // bytes that have reached the system after the piece
  };
  struct destination {
    bool fifo;
    std::vector<step> steps;
  };
  const destination destinations[] = {
      {true,                // a pipe: 8192 bytes of pending output
       {{5000, 0},          // joins the empty pending output, though over 4096
        {4096, 5000},       // cannot join: 5000 go out, 4096 are held
        {4097, 13193},      // cannot join: 4096 go out, 4097 are written directly
        {8192, 13193},      // joins the empty pending output: exactly 8192
        {2, 21385},         // an empty record: 8192 go out, 2 are held
        {10000, 31387}}},   // 2 go out, 10000 are written directly
      {false,               // a regular file: 64 KiB of pending output
       {{60000, 0},         // joins
        {4096, 0},          // joins: 64096
        {4097, 68193},      // cannot join: 64096 go out, 4097 are written directly
        {65536, 68193},     // joins the empty pending output: exactly 64 KiB
        {2, 133729},        // 65536 go out, 2 are held
        {70000, 203731}}},  // 2 go out, 70000 are written directly
  };
  // Both destinations run in one test, so units are reinitialised and each uses its own file name
  // to avoid meeting the other's file.
  for (const destination& d : destinations) {
    SCOPED_TRACE(d.fifo ? "pipe" : "regular file");
    runtime::init_units();
    const std::string name = d.fifo ? "steps.fifo" : "steps.txt";
    int reader = -1;
    if (d.fifo) {
      ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0644), 0);
      reader = open(dir.file(name).c_str(), O_RDONLY | O_NONBLOCK);
      // F_SETPIPE_SZ is Linux-specific; the enlarged pipe lets every write land without the reader
      // draining it in between.
      ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 1 << 20), 0) << "the pipe must hold the whole test";
    }
    runtime::open_for_writing(31, name, 24);
    std::string sent;
    std::string received;
    char fill = 'a';
    for (const step& s : d.steps) {
      const std::string p = piece(s.size, fill++);
      // The record is the piece without CR LF; the runtime adds the line end, so sent can be
      // compared byte for byte.
      write_record(31, 30, std::string_view(p).substr(0, p.size() - 2));
      sent += p;
      if (d.fifo) {
        char buffer[65536];
        ssize_t n;
        while ((n = read(reader, buffer, sizeof buffer)) > 0)
          received.append(buffer, static_cast<std::size_t>(n));
      } else {
        received = file(name);
      }
      // arrived_after is a prefix length. In the pipe's third step, 5000 + 4096 + 4097 = 13193
      // bytes have arrived, and the rest of sent is still held.
      EXPECT_EQ(received, sent.substr(0, s.arrived_after)) << "after a piece of " << s.size;
    }
    runtime::close_unit(31, 78);
    // Only the file is checked after the close; the FIFO is not read again before its reader
    // closes.
    if (!d.fifo) {
      EXPECT_EQ(file(name), sent);
    }
    if (reader >= 0) close(reader);
  }
}

TEST_F(Connections, terminal_connection_gets_each_record_at_once) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // A pseudo-terminal needs posix_openpt, grantpt and unlockpt to succeed before its slave side
  // can be opened; otherwise the test is skipped.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal on this system";
  }
  const std::string slave_name = ptsname(master);
  const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);  // no translation of LF on the way
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);

  // Reads the master side until 300 ms pass with no data. A record still held by the runtime would
  // therefore read back as an empty string.
  auto received = [&] {
    std::string got;
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 300) > 0) {
      char buffer[256];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  };
  // The unit connects to the terminal by its slave path, so each statement's record must reach the
  // master before the next poll.
  runtime::open_for_writing(30, slave_name, 24);
  write_record(30, 30, "first");
  EXPECT_EQ(received(), "first\r\n");
  write_record(30, 31, "second record");
  EXPECT_EQ(received(), "second record\r\n");
  runtime::close_unit(30, 78);
  // Each record already went out, so the close adds no bytes.
  EXPECT_EQ(received(), "");
  close(slave);
  close(master);
}

// ---- The one-time cut of old content ----

struct cut_case {
  const char* label;
  // Written to "out.txt" before the open, to check what the first write statement does to it.
  std::string old_content;
};
void PrintTo(const cut_case& c, std::ostream* os) { *os << c.label; }

class OldContent : public Connections, public testing::WithParamInterface<cut_case> {};

TEST_P(OldContent, is_cut_at_the_end_of_the_first_write_statement_only) {
  const std::string& old = GetParam().old_content;
  dir.write("out.txt", old);
  runtime::open_for_writing(21, "out.txt", 24);
  // Opening for writing leaves existing content untouched; only the end of the first write
  // statement cuts it.
  EXPECT_EQ(file("out.txt"), old);

  runtime::connection& conn = runtime::begin_transfer(21, 30, runtime::transfer::write);
  runtime::emit_record(conn, "first");
  EXPECT_EQ(file("out.txt"), old) << "the record is still pending";
  runtime::end_write_statement(conn);
  // Old content: written out and cut. A new or empty file: nothing to cut,
  // the record stays pending.
  const std::string after_first = old.empty() ? "" : "first\r\n";
  EXPECT_EQ(file("out.txt"), after_first);

  write_record(21, 31, "second");
  // The cut happens once per connection, and a 7-byte second record stays pending within 64 KiB
  // until the close.
  EXPECT_EQ(file("out.txt"), after_first) << "no second cut, no write out";
  runtime::close_unit(21, 78);
  EXPECT_EQ(file("out.txt"), "first\r\nsecond\r\n");
}

// The cases cover old content longer, shorter and as long as the 7-byte first piece, and an empty
// old file, which has nothing to cut.
INSTANTIATE_TEST_SUITE_P(Files, OldContent,
                         testing::Values(cut_case{"longer_old_file", std::string(10000, 'o')},
                                         cut_case{"shorter_old_file", "o"},
                                         cut_case{"old_file_of_the_same_length", "ooooooo"},
                                         cut_case{"empty_old_file", ""}),
                         [](const testing::TestParamInfo<cut_case>& p) {
                           return std::string(p.param.label);
                         });

// A 70000-byte piece is over 64 KiB, so it is written at the start of the file at once. The old
// bytes past offset 70000 stay until end_write_statement cuts the file to what was written.
TEST_F(Connections, record_written_directly_overwrites_old_content_in_place_until_the_cut) {
  const std::string old(100000, 'o');
  dir.write("out.txt", old);
  runtime::open_for_writing(21, "out.txt", 24);
  runtime::connection& conn = runtime::begin_transfer(21, 30, runtime::transfer::write);
  runtime::emit_record(conn, record_of_piece(70000, 'r'));  // more than 64 KiB: written directly
  EXPECT_EQ(file("out.txt"), piece(70000, 'r') + old.substr(70000));
  runtime::end_write_statement(conn);
  EXPECT_EQ(file("out.txt"), piece(70000, 'r'));
}

// The open alone creates the file, with no write statement.
TEST_F(Connections, new_output_file_is_created_empty_by_its_open) {
  runtime::open_for_writing(21, "new.txt", 24);
  EXPECT_EQ(file("new.txt"), "");
}

// ---- Already connected, by file identity ----

struct alias_case {
  const char* label;
  // Decides how the scratch file is connected first, inside the child.
  bool first_for_reading;  // the first connection: unit 10 read, else unit 21 write
  // Decides the direction of the second open, which must be refused.
  bool second_for_writing;
  // "<absolute>" is replaced by the scratch file's absolute path before use.
  std::string second_name;
};
void PrintTo(const alias_case& c, std::ostream* os) { *os << c.label; }

class AlreadyConnected : public Connections, public testing::WithParamInterface<alias_case> {};

// Each name reaches the same file as "out.txt", through blanks, dot segments, an absolute path, a
// symbolic link or a hard link. The second open must end the child with code 2 and the message
// naming its own unit and statement.
TEST_P(AlreadyConnected, file_connected_to_another_unit_is_refused_however_named) {
  const alias_case& c = GetParam();
  dir.write("out.txt", "");
  fs::create_symlink("out.txt", dir.file("link"));
  fs::create_hard_link(dir.file("out.txt"), dir.file("hard"));
  fs::create_directory(dir.file("sub"));
  const std::string name = c.second_name == "<absolute>" ? dir.file("out.txt") : c.second_name;
  // Unit and statement differ by direction, so the expected message shows which open was refused.
  const runtime::unit_number unit = c.second_for_writing ? 22 : 11;
  const std::int32_t statement = c.second_for_writing ? 25 : 55;
  EXPECT_EXIT(
      {
        runtime::init_units();
        if (c.first_for_reading) {
          runtime::open_existing_for_reading(10, "out.txt", 14);
        } else {
          runtime::open_for_writing(21, "out.txt", 24);
        }
        if (c.second_for_writing) {
          runtime::open_for_writing(unit, name, statement);
        } else {
          runtime::open_existing_for_reading(unit, name, statement);
        }
      },
      testing::ExitedWithCode(2),
      testing::Eq("At line " + std::to_string(statement) +
                  " of file quillmore (unit = " + std::to_string(unit) +
                  ", file = '')\nquillmore runtime error: File already opened in another unit\n"));
  // Checked in the parent after the child exited: the refused write open did not cut or write the
  // shared file.
  EXPECT_EQ(file("out.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Names, AlreadyConnected,
    testing::Values(alias_case{"same_name", false, false, "out.txt"},
                    alias_case{"trailing_blanks", false, false, "out.txt    "},
                    alias_case{"dot_slash", false, false, "./out.txt"},
                    alias_case{"through_a_directory", false, false, "sub/../out.txt"},
                    alias_case{"absolute_path", false, false, "<absolute>"},
                    alias_case{"symbolic_link", false, false, "link"},
                    alias_case{"hard_link", false, false, "hard"},
                    alias_case{"output_opened_twice", false, true, "hard"},
                    alias_case{"output_on_a_connected_input", true, true, "./out.txt"},
                    alias_case{"input_opened_twice", true, false, "link"}),
    [](const testing::TestParamInfo<alias_case>& p) { return std::string(p.param.label); });

// copy.txt has equal bytes but another identity and is accepted. out.txt, once its unit is closed,
// is accepted again even though descriptors 0 and 1 still refer to it.
TEST_F(Connections, file_of_a_closed_unit_or_of_a_standard_stream_counts_as_not_connected) {
  dir.write("out.txt", "abc\n");
  dir.write("copy.txt", "abc\n");
  EXPECT_EXIT(
      {
        redirect_standard(0, "out.txt", O_RDONLY);
        redirect_standard(1, "out.txt", O_WRONLY | O_APPEND);
        runtime::init_units();  // units 5 and 6 are this file
        runtime::open_existing_for_reading(10, "out.txt", 14);
        runtime::open_existing_for_reading(11, "copy.txt", 55);  // equal bytes, another file
        runtime::close_unit(10, 20);
        runtime::open_existing_for_reading(12, "./out.txt", 55);
        runtime::terminate_normally();
      },
      testing::ExitedWithCode(0), testing::Eq(""));
}

// ---- Console device names ----

struct console_case {
  const char* label;
  // Whether the child opens the console name with open_for_writing (unit 21) or
  // open_existing_for_reading (unit 11).
  bool for_writing;
  const char* name;
  // Whether the transfer that must fail is a read (statement 58) or a write (statement 30).
  bool transfer_is_read;
  // The whole expected standard error, including the name as the message shows it, trailing blanks
  // dropped.
  const char* err;
};
void PrintTo(const console_case& c, std::ostream* os) { *os << c.label; }

class ConsoleDeviceName : public Connections, public testing::WithParamInterface<console_case> {};

// The open itself is accepted in every case. The console name fixes the direction, so the later
// transfer against it fails, for example a read of "CONERR$" even after an open for writing.
TEST_P(ConsoleDeviceName, gives_the_consoles_direction_whatever_the_open_asked) {
  const console_case& c = GetParam();
  const runtime::unit_number unit = c.for_writing ? 21 : 11;
  const std::int32_t statement = c.for_writing ? 24 : 55;
  EXPECT_EXIT(
      {
        runtime::init_units();
        if (c.for_writing) {
          runtime::open_for_writing(unit, c.name, statement);
        } else {
          runtime::open_existing_for_reading(unit, c.name, statement);
        }
        runtime::begin_transfer(
            unit, c.transfer_is_read ? 58 : 30,
            c.transfer_is_read ? runtime::transfer::read : runtime::transfer::write);
      },
      testing::ExitedWithCode(2), testing::Eq(std::string(c.err)));
}

INSTANTIATE_TEST_SUITE_P(
    Names, ConsoleDeviceName,
    testing::Values(
        console_case{"conout_for_reading", false, "CONOUT$", true,
                     "At line 58 of file quillmore (unit = 11, file = 'CONOUT$')\n"
                     "quillmore runtime error: Cannot read from file opened for WRITE\n"},
        console_case{"conerr_for_reading", false, "CONERR$", true,
                     "At line 58 of file quillmore (unit = 11, file = 'CONERR$')\n"
                     "quillmore runtime error: Cannot read from file opened for WRITE\n"},
        console_case{"conout_with_trailing_blanks", false, "CONOUT$   ", true,
                     "At line 58 of file quillmore (unit = 11, file = 'CONOUT$')\n"
                     "quillmore runtime error: Cannot read from file opened for WRITE\n"},
        console_case{"conerr_for_writing", true, "CONERR$", true,
                     "At line 58 of file quillmore (unit = 21, file = 'CONERR$')\n"
                     "quillmore runtime error: Cannot read from file opened for WRITE\n"},
        console_case{"conin_for_writing", true, "CONIN$", false,
                     "At line 30 of file quillmore (unit = 21, file = 'CONIN$')\n"
                     "quillmore runtime error: Cannot write to file opened for READ\n"}),
    [](const testing::TestParamInfo<console_case>& p) { return std::string(p.param.label); });

// Standard output is redirected to console.txt, and both output console names write there.
// fcntl(F_GETFD) fails on a closed descriptor, so exit 9 would mean closing a console unit closed
// descriptor 1.
TEST_F(Connections, console_output_names_write_standard_output_and_closing_them_keeps_it_open) {
  EXPECT_EXIT(
      {
        redirect_standard(1, "console.txt", O_WRONLY | O_CREAT | O_TRUNC);
        runtime::init_units();
        runtime::open_for_writing(30, "CONOUT$", 24);
        write_record(30, 31, "to conout");
        runtime::close_unit(30, 78);
        runtime::open_existing_for_reading(31, "CONERR$", 25);
        write_record(31, 32, "to conerr");
        runtime::close_unit(31, 79);
        if (fcntl(1, F_GETFD) == -1) _exit(9);
        write_record(6, 84, "console");
        runtime::terminate_normally();
      },
      testing::ExitedWithCode(0), testing::Eq(""));
  // Unit 6 still writes after both closes; its record follows the two console records in order.
  EXPECT_EQ(file("console.txt"), "to conout\r\nto conerr\r\nconsole\r\n");
  // No file named after a console device appears in the working directory.
  EXPECT_FALSE(dir.exists("CONOUT$"));
  EXPECT_FALSE(dir.exists("CONERR$"));
}

// The input keeps its CR LF through "CONIN$". The final fcntl check shows that closing unit 11
// left descriptor 0 open.
TEST_F(Connections, conin_reads_standard_input_and_closing_it_keeps_it_open) {
  dir.write("input.txt", "12 3\r\n");
  EXPECT_EXIT(
      {
        redirect_standard(0, "input.txt", O_RDONLY);
        runtime::init_units();
        runtime::open_existing_for_reading(11, "CONIN$", 55);
        runtime::input_cursor& in = runtime::begin_input(11, 58);
        std::string got;
        for (int c = runtime::next_byte(in); c >= 0; c = runtime::next_byte(in)) {
          got += static_cast<char>(c);
        }
        if (got != "12 3\r\n") _exit(8);
        runtime::close_unit(11, 73);
        if (fcntl(0, F_GETFD) == -1) _exit(9);
        runtime::terminate_normally();
      },
      testing::ExitedWithCode(0), testing::Eq(""));
}

// Only the exact upper-case spellings name console devices; "conout$" becomes a file in the
// scratch directory.
TEST_F(Connections, console_names_in_another_case_are_ordinary_files) {
  runtime::open_for_writing(30, "conout$", 24);
  write_record(30, 30, "a file");
  runtime::close_unit(30, 78);
  EXPECT_EQ(file("conout$"), "a file\r\n");
}

// ---- Refusals by the system ----

TEST_F(Connections, write_refused_while_a_statement_hands_over_pending_output_is_reported_there) {
  // /dev/full refuses writes with "No space left on device". Eight 1024-byte pieces fill the 8192
  // pending bytes; the ninth hands them over and the failure is reported at that statement.
  EXPECT_EXIT(
      {
        runtime::init_units();
        runtime::open_for_writing(22, "/dev/full", 25);
        for (int i = 0; i < 9; ++i) write_record(22, 69, record_of_piece(1024, 'x'));
      },
      testing::ExitedWithCode(2),
      testing::Eq("At line 69 of file quillmore (unit = 22, file = '/dev/full')\n"
                  "quillmore runtime error: No space left on device\n"));
}

// A piece of 8193 bytes cannot fit even empty pending output of 8192, so it is written directly
// and refused at once.
TEST_F(Connections, write_refused_for_a_piece_written_directly_is_reported_there) {
  EXPECT_EXIT(
      {
        runtime::init_units();
        runtime::open_for_writing(22, "/dev/full", 25);
        write_record(22, 70, record_of_piece(8193, 'x'));
      },
      testing::ExitedWithCode(2),
      testing::Eq("At line 70 of file quillmore (unit = 22, file = '/dev/full')\n"
                  "quillmore runtime error: No space left on device\n"));
}

// The single record is still pending when the write statement ends; the close hands it over, so
// the error carries the close statement's number.
TEST_F(Connections, write_refused_at_a_close_is_reported_with_the_close_statement) {
  EXPECT_EXIT(
      {
        runtime::init_units();
        runtime::open_for_writing(22, "/dev/full", 25);
        write_record(22, 69, "x");
        runtime::close_unit(22, 79);
      },
      testing::ExitedWithCode(2),
      testing::Eq("At line 79 of file quillmore (unit = 22, file = '/dev/full')\n"
                  "quillmore runtime error: No space left on device\n"));
}

// The open succeeds, and the system's refusal shows up only when the first byte is asked for,
// reported with the read statement.
TEST_F(Connections, read_refused_by_the_system_is_reported_with_the_read_statement) {
  EXPECT_EXIT(
      {
        runtime::init_units();
        runtime::open_existing_for_reading(11, "/proc/self/mem", 55);
        runtime::input_cursor& in = runtime::begin_input(11, 58);
        runtime::next_byte(in);
      },
      testing::ExitedWithCode(2),
      testing::Eq("At line 58 of file quillmore (unit = 11, file = '/proc/self/mem')\n"
                  "quillmore runtime error: Input/output error\n"));
}

// Unit 99 was never connected and unit 11 is not connected after init_units; both closes are
// silent and the child exits 0.
TEST_F(Connections, closing_a_unit_that_is_not_connected_does_nothing) {
  EXPECT_EXIT(
      {
        runtime::init_units();
        runtime::close_unit(99, 20);
        runtime::close_unit(11, 73);
        runtime::terminate_normally();
      },
      testing::ExitedWithCode(0), testing::Eq(""));
}

// ---- Input ----

TEST_F(Connections, input_bytes_are_delivered_untranslated_then_the_end) {
  // The length 10 is given because of the embedded NUL. The bytes mix CR LF, a lone CR, NUL and
  // high bytes, none of which may be changed or taken as an end.
  const std::string bytes("a\r\nb\0\xff\x1a\r\n\r", 10);
  dir.write("in.bin", bytes);
  runtime::open_existing_for_reading(10, "in.bin", 14);
  runtime::input_cursor& in = runtime::begin_input(10, 15);
  std::string got;
  // next_byte returns a byte as a non-negative int and -1 at the end, so a 0xff byte must not come
  // back negative or the loop would stop early.
  for (int c = runtime::next_byte(in); c >= 0; c = runtime::next_byte(in)) {
    got += static_cast<char>(c);
  }
  EXPECT_EQ(got, bytes);
  // Asking again after the end still gives -1, not an error.
  EXPECT_EQ(runtime::next_byte(in), -1) << "the end stays the end";
}

}  // namespace
