// The reader's quick path against its careful path: random files of
// observation records, mostly plain values between blanks with every other
// form mixed in (commas, semicolons, slashes, CRs, repeat counts, quotes,
// exponents, words, blank lines, no final LF), read with the observation
// read's shape until the end of the file or a failure. Each file is read
// twice in child processes, once with the quick path and once without; the
// transcripts (every destination after every read, each read's outcome,
// and any failure report with the exit status) must be identical. Likewise
// the fourteen ignored items of the observation read taken as one group
// (read_ignored_doubles) and one by one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <random>
#include <string>

#include "records/free_format_reader.hpp"
#include "records/reader_test_seam.hpp"
#include "runtime/units.hpp"
#include "support/scratch_dir.hpp"

namespace {

struct observation {
  std::array<char, records::text_length> token{};
  std::int32_t integer[5]{};
  double value[20]{};
};

void append_bytes(std::string& out, const void* data, std::size_t size) {
  out.append(static_cast<const char*>(data), size);
}

// How the child reads: with or without the quick path; and either every
// other one of the fourteen middle items kept (read_double) and the rest
// ignored one by one, or all fourteen ignored, one by one or as a group.
enum class middle_items { every_other_kept, ignored_one_by_one, ignored_as_a_group };

struct read_mode {
  bool quick = true;
  middle_items middle = middle_items::every_other_kept;
};

// Runs in the child: reads the whole file and writes the transcript to fd,
// which is also the child's standard error, so a failure report follows the
// transcript of the reads before it.
[[noreturn]] void read_in_child(const std::string& path, read_mode mode, int fd) {
  records::test_seam::enable_quick_path(mode.quick);
  runtime::init_units();
  runtime::open_existing_for_reading(11, path, 55);
  records::read_state read;
  observation obs;
  for (int record = 0; record < 100000; ++record) {
    records::begin_read(read, 11, 58, true);
    records::read_text(read, obs.token);
    for (std::int32_t& n : obs.integer) records::read_integer(read, n);
    if (mode.middle == middle_items::ignored_as_a_group) {
      records::read_ignored_doubles(read, 14);
    } else {
      const bool keep_every_other = mode.middle == middle_items::every_other_kept;
      for (int v = 0; v < 14 && read.outcome == records::read_status::ok; ++v) {
        if (keep_every_other && v % 2 == 0) {
          records::read_double(read, obs.value[v]);
        } else {
          records::read_ignored_double(read);
        }
      }
    }
    for (int k = 14; k < 19; ++k) records::read_double(read, obs.value[k]);
    const records::read_status status = records::end_read(read);
    std::string line = status == records::read_status::ok ? "ok " : "eof ";
    append_bytes(line, obs.token.data(), obs.token.size());
    append_bytes(line, obs.integer, sizeof obs.integer);
    for (double d : obs.value) {
      const auto bits = std::bit_cast<std::uint64_t>(d);
      append_bytes(line, &bits, sizeof bits);
    }
    line += '\n';
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(120);
    if (status != records::read_status::ok) break;
  }
  runtime::close_unit(11, 73);
  _exit(0);
}

std::string transcript(const std::string& path, read_mode mode) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    read_in_child(path, mode, fds[1]);
  }
  close(fds[1]);
  std::string out;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  out += "status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return out;
}

// A random file: mostly plain observation lines, with every other form
// mixed in at a rate that leaves some files plain for long stretches. Odd
// values are mostly valid for their item; a few make the read fail.
std::string random_file(std::mt19937_64& random, std::size_t records) {
  const char* plain_texts[] = {"41013", "44005",
                               "0"};  // also read as numbers when a record is short
  const char* plain_integers[] = {"2012", "02", "-5", "+7", "0", "50", "2147483647"};
  const char* plain_doubles[] = {"2012", "02", "-999", "1008.3", "+0.3",
                                 "12.0", "7",  "0.5",  "-0.83",  "999",
                                 ".5",   "5.", "0",    "-0.0",   "123456789012.5"};
  const char* odd_texts[] = {"'B 7'", "\"x y\"", "1*B7", "'a''b'", "x!y", "7*", "'41\n013'"};
  const char* odd_integers[] = {"007", "2*5", "3*", "+0", "-2147483647", "1*9"};
  const char* odd_doubles[] = {"1e3",
                               "1.5D2",
                               "2*1.5",
                               "3*",
                               "inf",
                               "NaN",
                               "-.",
                               "1.5+3",
                               "25-1",
                               ".",
                               "1E-400",
                               "1e400",
                               "0.1234567890123456789012",
                               "12345678901234567890"};
  const char* failing[] = {"x",   "1..2",  "12a",  "0*1", "'ab'c", "2147483648", "--1", "1e",
                           "3*x", "'ab'!", "2*B7", "+",   "+.",    "1.2.3",      ".5.", "-1.50.0"};
  const char* plain_separators[] = {" ", "  ", "     ", "\t", " \t "};
  const char* odd_separators[] = {",", " , ", ";", "/", "\r", "\r\n", ",,", "\n\n", "\n", ", \n,"};
  const int weirdness = static_cast<int>(random() % 4);  // 0: plain only, 3: often odd
  const auto odd = [&] {
    return weirdness > 0 && random() % static_cast<unsigned>(40 / weirdness) == 0;
  };
  const auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
  std::string text;
  for (std::size_t r = 0; r < records; ++r) {
    const std::size_t items = random() % 4 == 0 ? 20 + random() % 10 : 25;
    const char* record_starts[] = {",", " , ", ";", "/", "\r", " "};
    if (odd()) text += pick(record_starts);
    for (std::size_t i = 0; i < items; ++i) {
      if (i > 0) text += odd() ? pick(odd_separators) : pick(plain_separators);
      const std::size_t item = i % 25;  // 0 a text, 1 to 5 integers, then doubles
      if (odd() && random() % 20 == 0) {
        text += pick(failing);
      } else if (item == 0) {
        text += odd() ? pick(odd_texts) : pick(plain_texts);
      } else if (item <= 5) {
        text += odd() ? pick(odd_integers) : pick(plain_integers);
      } else {
        text += odd() ? pick(odd_doubles) : pick(plain_doubles);
      }
    }
    if (random() % 8 == 0) text += "   ";
    text += odd() ? "\r\n" : "\n";
    if (odd()) text += "\n  \n";  // blank records
  }
  if (random() % 3 == 0 && !text.empty()) text.pop_back();  // no LF at the end
  return text;
}

TEST(reader_paths, quick_and_careful_paths_read_alike) {
  testing_support::scratch_dir dir;
  std::mt19937_64 random(20261216);
  std::size_t records_read = 0;
  for (int round = 0; round < 120; ++round) {
    // Some files cross the 64 KiB input buffer several times.
    const std::size_t records = round % 5 == 0 ? 3000 : 1 + random() % 40;
    const std::string text = random_file(random, records);
    const std::string path = dir.file("obs" + std::to_string(round) + ".txt");
    testing_support::write_file(path, text);
    SCOPED_TRACE("round " + std::to_string(round) + ", file " + path);
    const std::string quick = transcript(path, {true, middle_items::every_other_kept});
    const std::string careful = transcript(path, {false, middle_items::every_other_kept});
    records_read += static_cast<std::size_t>(std::count(quick.begin(), quick.end(), '\n'));
    ASSERT_EQ(quick.size(), careful.size());
    ASSERT_TRUE(quick == careful)
        << "transcripts differ at byte "
        << std::mismatch(quick.begin(), quick.end(), careful.begin()).first - quick.begin();
  }
  // The files must mostly be read far, not stop at their first odd value.
  EXPECT_GT(records_read, 5000u);
}

TEST(reader_paths, ignored_items_read_as_a_group_or_one_by_one_read_alike) {
  testing_support::scratch_dir dir;
  std::mt19937_64 random(20261217);
  std::size_t records_read = 0;
  for (int round = 0; round < 60; ++round) {
    const std::size_t records = round % 5 == 0 ? 3000 : 1 + random() % 40;
    const std::string text = random_file(random, records);
    const std::string path = dir.file("obs" + std::to_string(round) + ".txt");
    testing_support::write_file(path, text);
    SCOPED_TRACE("round " + std::to_string(round) + ", file " + path);
    const std::string group = transcript(path, {true, middle_items::ignored_as_a_group});
    const std::string singles = transcript(path, {true, middle_items::ignored_one_by_one});
    const std::string careful = transcript(path, {false, middle_items::ignored_one_by_one});
    records_read += static_cast<std::size_t>(std::count(group.begin(), group.end(), '\n'));
    ASSERT_EQ(group.size(), singles.size());
    ASSERT_EQ(group.size(), careful.size());
    ASSERT_TRUE(group == singles)
        << "transcripts differ at byte "
        << std::mismatch(group.begin(), group.end(), singles.begin()).first - group.begin();
    ASSERT_TRUE(group == careful)
        << "transcripts differ at byte "
        << std::mismatch(group.begin(), group.end(), careful.begin()).first - group.begin();
  }
  EXPECT_GT(records_read, 2500u);
}

// Each odd value at places among the fourteen ignored items, and at
// distances from the start of its record, so that it falls on either
// side of each 64-character step of the record's split: a group of ignored
// items must fail, or read on, exactly as the items read one by one do.
TEST(reader_paths, ignored_group_meets_each_odd_value_where_single_items_would) {
  testing_support::scratch_dir dir;
  const char* odd_values[] = {"+",
                              "-",
                              ".",
                              "+.",
                              "-.",
                              "1.2.3",
                              ".5.",
                              "5..",
                              "-1.50.0",
                              "+-1",
                              "1-",
                              "1.5+3",
                              "12a",
                              "x",
                              "1e3",
                              "2*1.5",
                              "3*",
                              "'ab'",
                              "1E-400",
                              "-.5",
                              "+5.",
                              "123456789012.5",
                              "0.1234567890123456789012",
                              "00012.50",
                              ".0"};
  int file = 0;
  for (const char* value : odd_values) {
    for (const int place : {0, 4, 5, 6, 7, 13}) {
      for (const std::size_t shift : {0u, 5u, 11u}) {
        std::string text = std::string(shift, ' ') + "44005 2012 01 02 03 04";
        for (int v = 0; v < 14; ++v) text += v == place ? std::string(" ") + value : " 1.5";
        text += " 1.2 -999 7.0 5.5 200\n";
        text += "44005 2012 01 02 03 04 1 2 3 4 5 6 7 8 9 10 11 12 13 14 1.2 -999 7.0 5.5 200\n";
        const std::string path = dir.file("odd" + std::to_string(file++) + ".txt");
        testing_support::write_file(path, text);
        SCOPED_TRACE(std::string("value ") + value + " at place " + std::to_string(place) +
                     " after " + std::to_string(shift) + " blanks");
        const std::string group = transcript(path, {true, middle_items::ignored_as_a_group});
        const std::string careful = transcript(path, {false, middle_items::ignored_one_by_one});
        ASSERT_TRUE(group == careful)
            << "transcripts differ at byte "
            << std::mismatch(group.begin(), group.end(), careful.begin()).first - group.begin();
      }
    }
  }
}

}  // namespace
