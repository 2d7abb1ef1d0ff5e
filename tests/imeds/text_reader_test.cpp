// The IMEDS text reader: each dialect in use, line ends, 6 and 7 fields,
// stations in several blocks, and every kind of bad line with its message.
#include "imeds/text_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"

namespace {

using testing_support::scratch_dir;

// A file's stations and their samples as text, one line per sample:
// "NAME LAT LON" then "  TIME VALUE"; or the failure's message.
std::string read_whole(const std::string& path) {
  // Builds a text transcript of the whole file. On input_failure, everything built so far is
  // replaced by the failure message alone, so a partly read file never yields a half transcript.
  std::string out;
  try {
    // index_text_file parses the header and finds each station; samples are read afterwards, one
    // station at a time, with read_station.
    const imeds::text_index index = imeds::index_text_file(path);
    // Source, time zone, datum and units are each joined by a space. When a header has no units,
    // the line therefore ends in a space, as several expected transcripts show.
    out += "header: " + index.header.title + " | " + index.header.columns + " | " +
           index.header.source + " " + index.header.time_zone + " " + index.header.datum + " " +
           index.header.units + "\n";
    for (const imeds::text_station& station : index.stations) {
      char position[64];
      // Six significant digits, so a position written as 33.871000000000002 shows as 33.871 and
      // +1.5 shows as 1.5.
      std::snprintf(position, sizeof position, " %.6g %.6g\n", station.latitude, station.longitude);
      out += station.name + position;
      std::vector<imeds::sample> samples;
      imeds::read_station(index, station, samples);
      for (const imeds::sample& s : samples) {
        char value[48];
        // Seventeen significant digits tell every double apart, so 0.94 shows as
        // 0.93999999999999995 and any misparse is visible. NaN and infinities are printed by
        // snprintf as nan, inf and -inf.
        std::snprintf(value, sizeof value, " %.17g\n", s.value);
        out += "  " + imeds::time_text(s.time) + value;
      }
    }
  } catch (const imeds::input_failure& failure) {
    out = std::string("failure: ") + failure.what();
  }
  return out;
}

// One dialect: a name for the trace, the file's text, and the transcript read_whole must produce
// for it.
struct dialect_case {
  const char* name;
  std::string text;
  std::string read;
};

TEST(text_reader, reads_every_dialect) {
  // Cases, in order: leading blanks, CR LF and wide position fields; tabs, six fields, GMT, a
  // units field and no final line end; a station split over two blocks whose samples stay in file
  // order (2001 before 2000, not sorted), a station with none, and lowercase utc; missing-value
  // spellings, where asterisks become NaN and -999 stays a number.
  const dialect_case cases[] = {
      {"ours, CR LF, 7 fields, 25-character position fields",
       " % IMEDS generic format ver. 1.0 wave-height\r\n"
       " % year month day hour min sec hs (m)\r\n"
       " NDBC UTC NAVD\r\n"
       " NDBC_41902   33.871000000000002       -76.903999999999996     \r\n"
       "   1987      3      1      0      0      0        0.9400\r\n"
       "   1987      3      1      1      0      0     -999.0000\r\n",
       "header: IMEDS generic format ver. 1.0 wave-height | year month day hour min sec hs (m) | "
       "NDBC UTC NAVD \n"
       "NDBC_41902 33.871 -76.904\n"
       "  1987-03-01 00:00:00 0.93999999999999995\n"
       "  1987-03-01 01:00:00 -999\n"},
      {"another tool: 6 fields, tabs, GMT, units, no final line end",
       "% IMEDS generic format - Water Level\n"
       "% year month day hour min value\n"
       "NOAA\tGMT\tMSL\tmeters\n"
       "8443970\t42.3548\t-71.0534\n"
       "2020\t01\t01\t00\t06\t1.25\n"
       "2020 1 1 0 12 -0.5",
       "header: IMEDS generic format - Water Level | year month day hour min value | NOAA GMT "
       "MSL meters\n"
       "8443970 42.3548 -71.0534\n"
       "  2020-01-01 00:06:00 1.25\n"
       "  2020-01-01 00:12:00 -0.5\n"},
      {"blank lines anywhere, a station in two blocks, an empty station, padding",
       "\n  \n%  IMEDS generic format ver. 1.0 peak wave-period\n\n% year month day hour min sec "
       "tp (s)\n  NDBC   utc   NAVD \n"
       "A 10 20\n  2001 12 31 23 59 59    7.5   \n\n"
       "B +1.5 -2\n"
       "C 0 0\n 2002 1 1 0 0 0 8\n"
       "A 10 20\n2000 2 29 12 0 0 9\n",
       "header: IMEDS generic format ver. 1.0 peak wave-period | year month day hour min sec tp "
       "(s) | NDBC utc NAVD \n"
       "A 10 20\n"
       "  2001-12-31 23:59:59 7.5\n"
       "  2000-02-29 12:00:00 9\n"
       "B 1.5 -2\n"
       "C 0 0\n"
       "  2002-01-01 00:00:00 8\n"},
      {"missing values as other tools spell them, and asterisk fields",
       "% t\n% c\nX UTC Y\nS 1 2\n"
       "2020 1 1 0 0 0 NaN\n2020 1 1 0 0 1 +Infinity\n2020 1 1 0 0 2 -Infinity\n"
       "2020 1 1 0 0 3 **************\n2020 1 1 0 0 4 -9.99e2\n2020 1 1 0 0 5 +3\n",
       "header: t | c | X UTC Y \n"
       "S 1 2\n"
       "  2020-01-01 00:00:00 nan\n"
       "  2020-01-01 00:00:01 inf\n"
       "  2020-01-01 00:00:02 -inf\n"
       "  2020-01-01 00:00:03 nan\n"
       "  2020-01-01 00:00:04 -999\n"
       "  2020-01-01 00:00:05 3\n"},
  };
  // Each case writes the same file name into its own fresh directory, so no case reads another's
  // file.
  for (const dialect_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    dir.write("f.IMEDS", c.text);
    EXPECT_EQ(read_whole(dir.file("f.IMEDS")), c.read);
  }
}

TEST(text_reader, names_file_line_and_text_of_a_bad_line) {
  const std::string header = "% a\n% b\nS UTC D\n";
  // The value field is 250 sevens and an x. The expected message quotes only the first 200 bytes
  // of the line, 15 bytes of date and 185 sevens, and then "...".
  const std::string long_line = "S 1 2\n2020 1 1 0 0 0 " + std::string(250, '7') + "x\n";
  struct failure_case {
    std::string text;
    std::string message;  // after "failure: <path>"
  };
  // Each message is ":line: reason: quoted line". A CR LF does not appear in the quote, a control
  // byte shows as ?, only all-asterisk values are NaN (so **9 fails), and a header that never
  // completes gives no line number at all.
  const failure_case cases[] = {
      {header + "S 1 2\n2020 1 1 0 0\n",
       ":5: a data line has 6 or 7 fields (year month day hour min [sec] value): "
       "\"2020 1 1 0 0\""},
      {header + "S 1 2\n2020 1 1 0 0 0 0 1\n",
       ":5: a data line has 6 or 7 fields (year month day hour min [sec] value), not more: "
       "\"2020 1 1 0 0 0 0 1\""},
      {header + "2020 1 1 0 0 0 1\n",
       ":4: a data line before any station line: \"2020 1 1 0 0 0 1\""},
      {header + "S 1 2\r\n2021 2 29 0 0 0 1\r\n", ":5: no such date: \"2021 2 29 0 0 0 1\""},
      {header + "S 1 2\n2021 2 28 24 0 0 1\n", ":5: no such time of day: \"2021 2 28 24 0 0 1\""},
      {header + "S 1 2\n2021 2 28 1.5 0 0 1\n",
       ":5: the date and time fields are whole numbers: \"2021 2 28 1.5 0 0 1\""},
      {header + "S 1 2\n2021 2 28 1 0 0 abc\n",
       ":5: the value is not a number: \"2021 2 28 1 0 0 abc\""},
      {header + "S 1 2\n2021 2 28 1 0 0 **9\n",
       ":5: the value is not a number: \"2021 2 28 1 0 0 **9\""},
      {header + "S 1 2\n2021 2 28 1 0 0 +-1\n",
       ":5: the value is not a number: \"2021 2 28 1 0 0 +-1\""},
      {header + "S north 2\n",
       ":4: a station line is NAME LAT LON, with the position in degrees: "
       "\"S north 2\""},
      {header + "S 1\n", ":4: neither a station line (NAME LAT LON) nor a data line: \"S 1\""},
      {header + "S 1 2\n2020 1 1 0 0 0 1\x01\n",
       ":5: the value is not a number: \"2020 1 1 0 0 0 1?\""},
      {"% a\n% b\nNOAA EST MSL\n",
       ":3: times in time zone EST: only UTC (or GMT) times are read: \"NOAA EST MSL\""},
      {"% a\nS UTC D\n",
       ":2: not an IMEDS file: the second line of its header begins with %: \"S UTC D\""},
      {"S 1 2\n", ":1: not an IMEDS file: its first line begins with %: \"S 1 2\""},
      {"% a\n% b\n% c\n",
       ": not an IMEDS file: its header (two lines beginning with %, then SOURCE TIMEZONE "
       "DATUM) is not complete"},
      {"",
       ": not an IMEDS file: its header (two lines beginning with %, then SOURCE TIMEZONE "
       "DATUM) is not complete"},
      {header + long_line,
       ":5: the value is not a number: \"2020 1 1 0 0 0 " + std::string(185, '7') + "...\""},
  };
  // The trace shows only the first 60 characters, since some cases are long.
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    scratch_dir dir;
    dir.write("f.IMEDS", c.text);
    // The file path is put in front of each expected message, since every message begins with it.
    EXPECT_EQ(read_whole(dir.file("f.IMEDS")), "failure: " + dir.file("f.IMEDS") + c.message);
  }
}

// A missing file is reported with the system's error text. The long line is 2 << 20 bytes of
// spaces, that is 2 MiB, twice the 1 MiB limit.
TEST(text_reader, refuses_a_missing_file_and_an_overlong_line) {
  scratch_dir dir;
  EXPECT_EQ(
      read_whole(dir.file("absent.IMEDS")),
      "failure: " + dir.file("absent.IMEDS") + ": cannot be opened: No such file or directory");
  dir.write("long.IMEDS", "% a\n% b\nS UTC D\nS 1 2\n" + std::string(2 << 20, ' ') + "\n");
  const std::string read = read_whole(dir.file("long.IMEDS"));
  // Only the text before ': "' is compared, so the quoted 2 MiB line is not checked.
  EXPECT_EQ(read.substr(0, read.find(": \"")),
            "failure: " + dir.file("long.IMEDS") + ":5: a line longer than 1 MiB");
}

// Lines that straddle the reader's buffer, as every large file has.
TEST(text_reader, reads_lines_across_its_buffer) {
  // Builds a file of more than 3 MiB, so many lines end up split across the reader's buffer.
  std::string text = "% a\n% b\nS UTC D\nS 1 2\n";
  std::vector<imeds::sample> expected;
  // The loop goes on until the text reaches 3 * 2^20 bytes, one sample per pass.
  for (int i = 0; text.size() < 3 * (1u << 20); ++i) {
    // One minute per line: 60 per hour, 1440 per day and 40320 (28 days) per month, with days kept
    // in 1..28 so every date exists. For example, i = 1500 gives minute 0, hour 1, day 2, month 1.
    const int minute = i % 60, hour = i / 60 % 24, day = i / 1440 % 28 + 1, month = i / 40320 + 1;
    char line[64];
    // Lines start with a space, or with a tab when i is a multiple of 3, and end in CR LF. Each
    // value is i, a point, and i % 100 as two digits, for example 1507.07.
    std::snprintf(line, sizeof line, "%s2001 %d %d %d %d 0 %d.%02d\r\n", i % 3 ? " " : "\t", month,
                  day, hour, minute, i, i % 100);
    text += line;
    // Expected times come from days_from_civil and not from the reader's own path. Expected values
    // are parsed with stod from the same decimal text.
    expected.push_back(
        {imeds::days_from_civil(2001, month, day) * 86400 + hour * 3600 + minute * 60,
         std::stod(std::to_string(i) + "." + (i % 100 < 10 ? "0" : "") + std::to_string(i % 100))});
  }
  scratch_dir dir;
  dir.write("f.IMEDS", text);
  const imeds::text_index index = imeds::index_text_file(dir.file("f.IMEDS"));
  ASSERT_EQ(index.stations.size(), 1u);
  std::vector<imeds::sample> samples;
  imeds::read_station(index, index.stations[0], samples);
  ASSERT_EQ(samples.size(), expected.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // ASSERT stops at the first mismatch, so a single bug cannot flood the log with some 100000
    // failures.
    ASSERT_EQ(samples[i].time, expected[i].time) << i;
    ASSERT_EQ(samples[i].value, expected[i].value) << i;
  }
  // index.size is expected to equal the number of bytes in the file.
  EXPECT_EQ(index.size, text.size());
}

// Values are read to the nearest double, as from_chars reads them, whatever
// way the reader takes: short decimals by one exact division, the rest by
// from_chars itself.
TEST(text_reader, reads_values_to_the_nearest_double) {
  // Fixed cases: trailing zeros, negative zero, long integers, a bare leading or trailing point,
  // exponents and leading zeros, alongside 100000 random decimals.
  std::vector<std::string> values = {"0.1",
                                     "1.0300",
                                     "-0.0000",
                                     "0",
                                     "-999.0000",
                                     "123456789012345",
                                     "1.",
                                     ".5",
                                     "-.25",
                                     "9007199254740993",
                                     "1234567890.12345",
                                     "0.000000000000001",
                                     "1e3",
                                     "4.35e-1",
                                     "000000000000000000001.5"};
  // A fixed seed, so every run tests the same random decimals.
  std::mt19937_64 random(12345);
  for (int i = 0; i < 100000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    // From 1 to 17 digits, with an optional minus sign.
    const int digits = 1 + static_cast<int>(random() % 17);
    // A point goes before digit number point when point is between 1 and digits - 1. When point is
    // 0 or equals digits, the text is a whole number; for example, digits 3 and point 1 gives
    // d.dd.
    const int point = static_cast<int>(random() % static_cast<std::uint64_t>(digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point && d > 0) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    values.push_back(text);
  }
  for (const std::string& text : values) {
    const std::string line = "2000 1 1 0 0 0 " + text;
    imeds::sample read{};
    // parse_data_line is expected to return a null pointer for each of these lines.
    ASSERT_EQ(imeds::parse_data_line(line.data(), line.data() + line.size(), read), nullptr)
        << text;
    double want = 0;
    std::from_chars(text.data(), text.data() + text.size(), want);
    // Comparing bit patterns tells -0.0 from 0.0, which == cannot, so "-0.0000" must come back as
    // negative zero.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(read.value), std::bit_cast<std::uint64_t>(want)) << text;
  }
}

// Day numbers count from 1970-01-01 as day 0, with dates from year 1 to 9999. Each case also has
// to map back through civil_from_days.
TEST(text_reader, counts_days_across_eras) {
  struct date_case {
    int year, month, day;
    std::int64_t days;
  };
  const date_case cases[] = {
      {1970, 1, 1, 0},      {1969, 12, 31, -1},    {2000, 2, 29, 11016}, {2000, 3, 1, 11017},
      {1900, 3, 1, -25508}, {2024, 12, 31, 20088}, {1, 1, 1, -719162},   {9999, 12, 31, 2932896},
  };
  for (const date_case& c : cases) {
    EXPECT_EQ(imeds::days_from_civil(c.year, c.month, c.day), c.days) << c.year;
    int year = 0, month = 0, day = 0;
    imeds::civil_from_days(c.days, year, month, day);
    // Comparing year*10000 + month*100 + day checks all three fields in one expectation, for
    // example 20000229.
    EXPECT_EQ(year * 10000 + month * 100 + day, c.year * 10000 + c.month * 100 + c.day);
  }
  // time_text of -1, one second before day 0, must step back into 1969.
  EXPECT_EQ(imeds::time_text(-1), "1969-12-31 23:59:59");
  EXPECT_EQ(imeds::time_text(951825600), "2000-02-29 12:00:00");
}

}  // namespace
