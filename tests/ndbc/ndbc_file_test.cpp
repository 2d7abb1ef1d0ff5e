// The NDBC file reader: layouts, values, sentinels, dates, line ends, gzip
// and file names, on small files written here; then every real NDBC file in
// the shared data folder, plain and gzipped.
#include "ndbc/ndbc_file.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ndbc/line_source.hpp"
#include "ndbc/ndbc_fields.hpp"
#include "support/gzip.hpp"
#include "support/ndbc_headers.hpp"
#include "support/real_data.hpp"
#include "support/scratch_dir.hpp"

namespace {

using ndbc::layout_kind;
using ndbc::read_status;
using testing_support::scratch_dir;

// gzip bytes of `text` as one member.
std::string gzip_member(std::string_view text) { return testing_support::gzip(text, Z_BEST_SPEED); }

// gzip bytes of `text` cut into members of `member_size` bytes of text.
std::string gzip_members(std::string_view text, std::size_t member_size) {
  // Concatenates independent gzip members, each of member_size bytes of text except the last,
  // which may be shorter. Empty text gives no members at all.
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += member_size) {
    out += gzip_member(text.substr(at, member_size));
  }
  return out;
}

// One observation as text: "[station] yyyy-mm-dd hh:mm v1 ... v14", '-' for missing.
std::string shown(const ndbc::observation& obs) {
  // The station is printed only when the observation has one, which only the hourly layout's lines
  // do.
  char when[40];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", obs.year, obs.month, obs.day,
                obs.hour, obs.minute);
  std::string text = obs.station.empty() ? "" : std::string(obs.station) + " ";
  text += when;
  // Each value slot is printed, and an empty one, meaning missing, is printed as '-'. Expected
  // lines in these tests show 14 slots, PTDY and TIDE included.
  for (std::string_view value : obs.values) {
    text += ' ';
    text += value.empty() ? std::string_view("-") : value;
  }
  return text;
}

// Everything a read of the file gives back, one entry per call, ending with
// "end" or "failed ...".
struct transcript {
  // steps holds one entry per call to next_observation. summary is filled after the last call,
  // opened tells whether open_ndbc_file gave a file, and open_error holds its message when it did
  // not.
  std::vector<std::string> steps;
  ndbc::file_summary summary;
  bool opened = false;
  std::string open_error;
};

// Reads a file to its end. block_size and checks go to open_ndbc_file, so callers can force small
// reads, or turn off the mask path with line_checks::careful_only.
transcript read_all(const std::string& path, std::size_t block_size = 1 << 20,
                    ndbc::line_checks checks = ndbc::line_checks::usual) {
  transcript t;
  ndbc::diagnostic why;
  // When no file is given back, only open_error is set, and steps and summary stay empty.
  ndbc::ndbc_file_ptr file = ndbc::open_ndbc_file(path, why, block_size, checks);
  if (!file) {
    t.open_error = why.message;
    return t;
  }
  t.opened = true;
  // A bad line is recorded and reading goes on. The end stops the loop, and so does any other
  // status, taken as a failure of the whole file.
  for (;;) {
    ndbc::observation obs;
    const read_status status = ndbc::next_observation(*file, obs, why);
    if (status == read_status::observation) {
      t.steps.push_back(shown(obs));
    } else if (status == read_status::bad_line) {
      t.steps.push_back("bad line " + std::to_string(why.line) + ": " + why.message + " | " +
                        why.text);
    } else if (status == read_status::end) {
      t.steps.push_back("end");
      break;
    } else {
      t.steps.push_back("failed line " + std::to_string(why.line) + ": " + why.message + " | " +
                        why.text);
      break;
    }
  }
  // The summary is taken only after the last call, so its counts cover every line that was read.
  t.summary = ndbc::summary_of(*file);
  return t;
}

// The file is always named station.txt, with no .gz, so any gzip handling has to come from the
// bytes themselves.
transcript read_text(std::string_view bytes, std::size_t block_size = 1 << 20) {
  scratch_dir dir;
  dir.write("station.txt", bytes);
  return read_all(dir.file("station.txt"), block_size);
}

using steps = std::vector<std::string>;

using testing_support::realtime_header;
// A yearly header of 2007 onwards: a '#' line of column names, then a '#' line of units.
constexpr std::string_view yearly_2007_header =
    "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS  TIDE\n"
    "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC   mi    ft\n";
// The 1999 yearly header: one line, with no '#', no minute column, and TIDE last.
constexpr std::string_view yearly_1999_header =
    "YYYY MM DD hh WD   WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  DEWP  VIS  TIDE\n";

// In realtime2 and hourly2 files only MM is missing and sentinel numbers stay as written; in
// yearly files each column's sentinel becomes '-'. Two-digit years read as 19yy (83 as 1983), and
// a layout without minutes reads 00. tide_may_be_missing is set only by yearly headers that end in
// TIDE.
TEST(ndbc_file, reads_every_layout) {
  struct test_case {
    std::string_view name;
    std::string_view text;
    layout_kind kind;
    bool tide_may_be_missing;
    steps expected;
  };
  const test_case cases[] = {
      {"realtime2",
       "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS PTDY  "
       "TIDE\n"
       "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC  nmi  hPa    "
       "ft\n"
       "2021 03 07 18 50 240  6.1  7.9   1.4     9   5.2 251 1012.4   8.3   9.0   2.2   MM +1.2   "
       " MM\n"
       "2021 03 07 18 40 999 99.0 99.0  99.0    99  99.0 999 9999.0 999.0 999.0 999.0 99.0 -0.4  "
       "0.31\n",
       layout_kind::realtime2,
       false,
       {"2021-03-07 18:50 240 6.1 7.9 1.4 9 5.2 251 1012.4 8.3 9.0 2.2 - +1.2 -",
        "2021-03-07 18:40 999 99.0 99.0 99.0 99 99.0 999 9999.0 999.0 999.0 999.0 99.0 -0.4 0.31",
        "end"}},
      {"hourly2",
       "#STN  YY   MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS "
       "PTDY  TIDE\n"
       "#txt  yr   mo dy hr mn degT m/s  m/s     m   sec   sec deg    hPa  degC  degC  degC  nmi  "
       "hPa    ft\n"
       "41234 2019 11 02 07 30 120  3.3  4.1   0.8     6   4.4 133 1020.0  19.5  21.0    MM   MM "
       "-0.2    MM\n"
       "77ab3 2019 11 02 07 00  MM   MM   MM    MM    MM    MM  MM     MM    MM  12.5    MM   MM   "
       "MM  1.02\n",
       layout_kind::hourly2,
       false,
       {"41234 2019-11-02 07:30 120 3.3 4.1 0.8 6 4.4 133 1020.0 19.5 21.0 - - -0.2 -",
        "77ab3 2019-11-02 07:00 - - - - - - - - - 12.5 - - - 1.02", "end"}},
      {"yearly_2007",
       "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS  TIDE\n"
       "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec deg    hPa  degC  degC  degC  nmi    ft\n"
       "2013 12 31 23 50 305  7.7  9.4  1.62  8.33  5.91 999 1003.3   4.1   6.2   0.5 99.0 99.00\n"
       "2014 01 01 00 50 999 99.0 99.0 99.00 99.00 99.00 290 9999.0 999.0 999.0 999.0  7.1  "
       "0.44\n",
       layout_kind::yearly_2007,
       true,
       {"2013-12-31 23:50 305 7.7 9.4 1.62 8.33 5.91 - 1003.3 4.1 6.2 0.5 - - -",
        "2014-01-01 00:50 - - - - - - 290 - - - - 7.1 - 0.44", "end"}},
      {"yearly_2005",
       "YYYY MM DD hh mm  WD  WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  DEWP  VIS  TIDE\n"
       "2006 05 17 04 00 188  5.2  6.6  0.91  7.14  5.02 999 1016.8  14.0  15.3  11.9 99.0 99.00\n",
       layout_kind::yearly_2005,
       true,
       {"2006-05-17 04:00 188 5.2 6.6 0.91 7.14 5.02 - 1016.8 14.0 15.3 11.9 - - -", "end"}},
      {"yearly_1999 with TIDE",
       "YYYY MM DD hh  WD  WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  DEWP  VIS  TIDE\n"
       "2002 08 09 13 044  3.0  3.9  0.52  5.88  4.31 999 1019.9  27.4  29.8 999.0 99.0 00.35\n"
       "2002 08 09 14 051  2.4  3.1  0.49  6.25  4.20 999 1019.5  27.9  29.9 999.0 99.0\n",
       layout_kind::yearly_1999,
       true,
       {"2002-08-09 13:00 044 3.0 3.9 0.52 5.88 4.31 - 1019.9 27.4 29.8 - - - 00.35",
        "2002-08-09 14:00 051 2.4 3.1 0.49 6.25 4.20 - 1019.5 27.9 29.9 - - - -", "end"}},
      {"yearly_1999 without TIDE",
       "YYYY MM DD hh WD   WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  DEWP  VIS\n"
       "1999 02 28 23 212 10.4 12.7  2.23  9.09  6.48 999 1008.2  19.6  22.0 999.0 99.0\n",
       layout_kind::yearly_1999,
       false,
       {"1999-02-28 23:00 212 10.4 12.7 2.23 9.09 6.48 - 1008.2 19.6 22.0 - - - -", "end"}},
      {"yearly_1998",
       "YY MM DD hh WD   WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  DEWP  VIS\n"
       "83 06 30 21 097 03.6 04.4 00.61 07.10 04.90 999 1014.6  18.3  16.9 999.0 99.0\n"
       "83 06 30 22 999 99.0 99.0   .58 99.00 99.00 999 0999.0 999.0 999.0 999.0 99.0\n",
       layout_kind::yearly_1998,
       false,
       {"1983-06-30 21:00 097 03.6 04.4 00.61 07.10 04.90 - 1014.6 18.3 16.9 - - - -",
        "1983-06-30 22:00 - - - .58 - - - 0999.0 - - - - - -", "end"}},
      {"yearly_1998 with TIDE",
       "YY MM DD hh WD   WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  DEWP  VIS  TIDE\n"
       "98 01 01 00 270  8.0  9.5  1.10  6.00  4.80 999 1011.0  10.0  12.0   8.0 99.0 -0.21\n"
       "98 01 01 01 275  8.2  9.9  1.20  6.20  4.90 999 1011.2  10.1  12.0   8.1 99.0\n",
       layout_kind::yearly_1998,
       true,
       {"1998-01-01 00:00 270 8.0 9.5 1.10 6.00 4.80 - 1011.0 10.0 12.0 8.0 - - -0.21",
        "1998-01-01 01:00 275 8.2 9.9 1.20 6.20 4.90 - 1011.2 10.1 12.0 8.1 - - -", "end"}},
  };
  // Besides the observations, each file must report its layout, say it was neither headerless nor
  // gzip, and count no comment lines.
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    const transcript t = read_text(c.text);
    EXPECT_EQ(t.steps, c.expected);
    EXPECT_TRUE(t.summary.has_layout);
    EXPECT_EQ(t.summary.kind, c.kind);
    EXPECT_EQ(t.summary.tide_may_be_missing, c.tide_may_be_missing);
    EXPECT_FALSE(t.summary.headerless);
    EXPECT_FALSE(t.summary.compressed);
    // The '#' units line right after a '#' header is not counted as a comment.
    EXPECT_EQ(t.summary.comment_lines, 0u);
  }
}

TEST(ndbc_file, takes_only_a_column_s_own_sentinel_as_missing) {
  // One yearly line; each case puts `text` into one column.
  const std::string_view names[] = {"WDIR", "WSPD", "GST",  "WVHT", "DPD", "APD", "MWD",
                                    "PRES", "ATMP", "WTMP", "DEWP", "VIS", "TIDE"};
  // Values that are no column's sentinel, so every other column must come out unchanged.
  const std::string_view plain[] = {"180",    "5.0",  "6.0",  "1.00", "8.00", "6.00", "200",
                                    "1010.0", "10.0", "11.0", "9.0",  "5.0",  "0.50"};
  struct test_case {
    std::size_t column;  // index into names
    std::string_view text;
    bool missing;
  };
  const test_case cases[] = {
      // column  text      missing
      {0, "999", true},      {0, "999.0", true},   {0, "0999", true},   {0, "99", false},
      {0, "9999", false},    {0, "-999", false},   {1, "99.0", true},   {1, "99", true},
      {1, "99.00", true},    {1, "999", false},    {2, "99.0", true},   {2, "98.9", false},
      {3, "99.00", true},    {3, "+99.0", true},   {3, "99.01", false}, {3, "9.90", false},
      {4, "99.00", true},    {4, "999.0", false},  {5, "99.00", true},  {5, "99.5", false},
      {6, "999", true},      {6, "99", false},     {7, "9999.0", true}, {7, "9999", true},
      {7, "999.0", false},   {7, "99.0", false},   {8, "999.0", true},  {8, "99.0", false},
      {9, "999.0", true},    {9, "9999.0", false}, {10, "999.0", true}, {10, "-999.0", false},
      {11, "99.0", true},    {11, "999.0", false}, {12, "99.00", true}, {12, "999.00", false},
      {12, "-99.00", false},
  };
  // Maps each column to its slot in obs.values.
  constexpr ndbc::quantity quantity_of[] = {
      ndbc::WDIR, ndbc::WSPD, ndbc::GST,  ndbc::WVHT, ndbc::DPD, ndbc::APD, ndbc::MWD,
      ndbc::PRES, ndbc::ATMP, ndbc::WTMP, ndbc::DEWP, ndbc::VIS, ndbc::TIDE};
  for (const test_case& c : cases) {
    SCOPED_TRACE(std::string(names[c.column]) + " " + std::string(c.text));
    // The date, then the 13 values of the yearly 2007 layout, with the case's text in its column
    // and plain values in all the others.
    std::string line = "2015 07 04 12 50";
    for (std::size_t i = 0; i < 13; ++i) {
      line += ' ';
      line += i == c.column ? c.text : plain[i];
    }
    scratch_dir dir;
    dir.write("y.txt", std::string(yearly_2007_header) + line + "\n");
    ndbc::diagnostic why;
    ndbc::ndbc_file_ptr file = ndbc::open_ndbc_file(dir.file("y.txt"), why);
    ASSERT_TRUE(file);
    ndbc::observation obs;
    ASSERT_EQ(ndbc::next_observation(*file, obs, why), read_status::observation) << why.message;
    for (std::size_t i = 0; i < 13; ++i) {
      const std::string_view value = obs.values[quantity_of[i]];
      if (i == c.column) {
        EXPECT_EQ(value.empty(), c.missing);
        if (!c.missing) {
          // A kept value must come back spelled exactly as written, 0999 and +99.0 included.
          EXPECT_EQ(value, c.text);
        }
      } else {
        EXPECT_EQ(value, plain[i]);
      }
    }
    EXPECT_TRUE(obs.values[ndbc::PTDY].empty());  // not in the yearly layouts
  }
}

// In a realtime file the sentinel numbers of the first line are kept as values, and only MM fields
// become '-'.
TEST(ndbc_file, keeps_sentinel_numbers_and_takes_mm_as_missing_in_realtime_files) {
  const transcript t = read_text(
      std::string(realtime_header) +
      "2020 01 05 10 00 999 99.0 99.0 99.00 99.00 99.00 999 9999.0 999.0 999.0 999.0 99.0 MM "
      "99.00\n"
      "2020 01 05 09 50 MM MM MM MM MM MM MM MM MM MM MM MM MM MM\n");
  EXPECT_EQ(t.steps, (steps{"2020-01-05 10:00 999 99.0 99.0 99.00 99.00 99.00 999 9999.0 999.0 "
                            "999.0 999.0 99.0 - 99.00",
                            "2020-01-05 09:50 - - - - - - - - - - - - - -", "end"}));
}

// Leading zeros, plus signs and a bare leading point must come back exactly as written, not in any
// normal form.
TEST(ndbc_file, keeps_the_source_spelling_of_values) {
  const transcript t = read_text(
      std::string(realtime_header) +
      "2020 01 05 10 00 007 .45 01.70 0983.2 +0.3 -.5 360 1000 -12.25 +00.0 0 10.0 -0.4 -01.00\n");
  EXPECT_EQ(t.steps, (steps{"2020-01-05 10:00 007 .45 01.70 0983.2 +0.3 -.5 360 1000 -12.25 "
                            "+00.0 0 10.0 -0.4 -01.00",
                            "end"}));
}

// A value that breaks the grammar gives a bad line that names the column and shows the value,
// escaped. The cases show no exponent, no trailing point, no comma, no hex, and that only
// uppercase MM means missing.
TEST(ndbc_file, names_the_column_of_a_value_that_is_not_a_number) {
  struct test_case {
    std::string_view value;  // put in the WVHT column
    std::string_view message;
  };
  const test_case cases[] = {
      {"1.", "WVHT: not a number (1.)"},
      {".", "WVHT: not a number (.)"},
      {"+", "WVHT: not a number (+)"},
      {"1.2.3", "WVHT: not a number (1.2.3)"},
      {"1e3", "WVHT: not a number (1e3)"},
      {"--1", "WVHT: not a number (--1)"},
      {"0x10", "WVHT: not a number (0x10)"},
      {"mm", "WVHT: not a number (mm)"},
      {"N/A", "WVHT: not a number (N/A)"},
      {"1,5", "WVHT: not a number (1,5)"},
      {"1.5\r", "WVHT: not a number (1.5\\x0d)"},  // a lone CR is part of the value
      {"\xb0", "WVHT: not a number (\\xb0)"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.message);
    // A realtime line of 14 values with the case's text as the fourth, the WVHT column.
    const std::string line = "2020 01 05 10 00 100 1.0 2.0 " + std::string(c.value) +
                             " 8 5.0 100 1000.0 1.0 2.0 3.0 4.0 MM MM";
    const transcript t = read_text(std::string(realtime_header) + line + "\n" +
                                   "2020 01 05 09 50 MM MM MM MM MM MM MM MM MM MM MM MM MM MM\n");
    ASSERT_EQ(t.steps.size(), 3u);
    // The line is shown through shown_text, since the expected text has to escape a CR or a high
    // byte just as the reader does.
    EXPECT_EQ(t.steps[0], "bad line 3: " + std::string(c.message) + " | " +
                              ndbc::shown_text(line, ndbc::shown_line_width));
    EXPECT_EQ(t.steps[1], "2020-01-05 09:50 - - - - - - - - - - - - - -");  // reading goes on
  }
}

// The cases show hourly ids of 4 to 7 letters and digits are kept in the case they were written
// in. Three or eight characters, a '-' or a non-ASCII byte give a bad line that names the STN
// column.
TEST(ndbc_file, keeps_hourly_station_ids_as_written_and_rejects_others) {
  struct test_case {
    std::string_view station;
    bool valid;
  };
  const test_case cases[] = {
      {"41001", true}, {"32st0", true},     {"TPLM2", true},  {"1801583", true},   {"abcd", true},
      {"abc", false},  {"18015830", false}, {"41-01", false}, {"4100\xe9", false}, {"MM", false},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.station);
    const std::string line =
        std::string(c.station) + " 2012 02 24 15 50 MM MM MM MM MM MM MM MM MM MM MM MM MM MM";
    const transcript t = read_text(
        "#STN  YY   MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS "
        "PTDY  TIDE\n" +
        line + "\n");
    ASSERT_EQ(t.steps.size(), 2u);
    if (c.valid) {
      EXPECT_EQ(t.steps[0],
                std::string(c.station) + " 2012-02-24 15:50 - - - - - - - - - - - - - -");
    } else {
      // The bad id is cut to shown_field_width and the whole line to shown_line_width.
      EXPECT_EQ(t.steps[0], "bad line 2: STN: not a station id (" +
                                ndbc::shown_text(c.station, ndbc::shown_field_width) + ") | " +
                                ndbc::shown_text(line, ndbc::shown_line_width));
    }
  }
}

// Months must be 1 to 12, days must exist in their month (with 1900 not a leap year), hours 0 to
// 23 and minutes 0 to 59. Years must have exactly four digits, and the other time fields plain
// digits: no sign, no point, no MM.
TEST(ndbc_file, rejects_impossible_dates_and_malformed_time_fields) {
  struct test_case {
    std::string_view time;  // YYYY MM DD hh mm of a realtime line
    std::string_view message;
  };
  const test_case cases[] = {
      {"2021 13 01 00 00", "impossible date or time 2021-13-01 00:00"},
      {"2021 00 01 00 00", "impossible date or time 2021-00-01 00:00"},
      {"2021 04 31 00 00", "impossible date or time 2021-04-31 00:00"},
      {"2021 02 30 00 00", "impossible date or time 2021-02-30 00:00"},
      {"2021 02 29 00 00", "impossible date or time 2021-02-29 00:00"},
      {"1900 02 29 00 00", "impossible date or time 1900-02-29 00:00"},
      {"2021 01 00 00 00", "impossible date or time 2021-01-00 00:00"},
      {"2021 01 01 24 00", "impossible date or time 2021-01-01 24:00"},
      {"2021 01 01 00 60", "impossible date or time 2021-01-01 00:60"},
      {"21 01 01 00 00", "YY: not a four-digit year (21)"},
      {"02021 01 01 00 00", "YY: not a four-digit year (02021)"},
      {"2021 +1 01 00 00", "MM: not an unsigned integer (+1)"},
      {"2021 01 1.0 00 00", "DD: not an unsigned integer (1.0)"},
      {"2021 01 01 MM 00", "hh: not an unsigned integer (MM)"},
      {"2021 01 01 00 -0", "mm: not an unsigned integer (-0)"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.time);
    const std::string line = std::string(c.time) + " MM MM MM MM MM MM MM MM MM MM MM MM MM MM";
    const transcript t = read_text(std::string(realtime_header) + line + "\n");
    ASSERT_EQ(t.steps.size(), 2u);
    // These lines have no byte that needs escaping, so the raw line is what the diagnostic must
    // show.
    EXPECT_EQ(t.steps[0], "bad line 3: " + std::string(c.message) + " | " + line);
  }
  // Leap days that exist.
  const transcript leap = read_text(std::string(realtime_header) +
                                    "2000 02 29 23 59 MM MM MM MM MM MM MM MM MM MM MM MM MM MM\n"
                                    "2024 2 29 0 0 MM MM MM MM MM MM MM MM MM MM MM MM MM MM\n");
  EXPECT_EQ(leap.steps, (steps{"2000-02-29 23:59 - - - - - - - - - - - - - -",
                               "2024-02-29 00:00 - - - - - - - - - - - - - -", "end"}));
}

// Only the 1998 layout takes two-digit years, and a four-digit year in it is a bad line. Two-digit
// years map to 19yy, so 00 is 1900.
TEST(ndbc_file, wants_two_digit_years_in_the_1998_layout_only) {
  const std::string four =
      "1983 06 30 21 097 03.6 04.4 00.61 07.10 04.90 999 1014.6 18.3 16.9 999.0 99.0";
  const std::string leap =
      "00 02 29 21 097 03.6 04.4 00.61 07.10 04.90 999 1014.6 18.3 16.9 999.0 99.0";
  const transcript t =
      read_text("YY MM DD hh WD   WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  DEWP  VIS\n" +
                four + "\n" + leap + "\n");
  // 00 is 1900, which had no 29 February.
  EXPECT_EQ(t.steps,
            (steps{"bad line 2: YY: not a two-digit year (1983) | " + four,
                   "bad line 3: impossible date or time 1900-02-29 21:00 | " + leap, "end"}));
}

TEST(ndbc_file, takes_the_layout_of_a_headerless_file_from_its_first_line) {
  struct test_case {
    std::string_view first_line;
    bool known;
    layout_kind kind;
    std::string_view first_time;  // of the first observation
  };
  const test_case cases[] = {
      {"97 01 01 00 118 6.3 7.6 .69 4.76 3.2 999 1020.1 14.0 19.1 999.0 99.0", true,
       layout_kind::yearly_1998, "1997-01-01 00:00"},
      {"97 01 01 00 118 6.3 7.6 .69 4.76 3.2 999 1020.1 14.0 19.1 999.0 99.0 0.5", true,
       layout_kind::yearly_1998, "1997-01-01 00:00"},
      {"2001 01 01 00 118 6.3 7.6 .69 4.76 3.2 999 1020.1 14.0 19.1 999.0 99.0", true,
       layout_kind::yearly_1999, "2001-01-01 00:00"},
      {"2001 01 01 00 118 6.3 7.6 .69 4.76 3.2 999 1020.1 14.0 19.1 999.0 99.0 99.00", true,
       layout_kind::yearly_1999, "2001-01-01 00:00"},
      {"2009 01 01 00 50 118 6.3 7.6 .69 4.76 3.2 999 1020.1 14.0 19.1 999.0 99.0 99.00", true,
       layout_kind::yearly_2007, "2009-01-01 00:50"},
      // realtime and hourly files are never headerless
      {"2009 01 01 00 50 118 6.3 7.6 .69 4.76 3.2 999 1020.1 14.0 19.1 999.0 99.0 MM 1.0", false,
       layout_kind::realtime2, ""},
      {"09 01 01 00 50 118 6.3 7.6 .69 4.76 3.2 999 1020.1 14.0 19.1 999.0 99.0 99.00", false,
       layout_kind::realtime2, ""},
      {"997 01 01 00 118 6.3 7.6 .69 4.76 3.2 999 1020.1 14.0 19.1 999.0 99.0", false,
       layout_kind::realtime2, ""},
      {"2001 01 01 00 118 6.3 7.6 .69 4.76 3.2 999 1020.1 14.0 19.1", false, layout_kind::realtime2,
       ""},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.first_line);
    const transcript t = read_text(std::string(c.first_line) + "\n");
    ASSERT_FALSE(t.steps.empty());
    if (c.known) {
      EXPECT_TRUE(t.summary.headerless);
      EXPECT_EQ(t.summary.kind, c.kind);
      EXPECT_TRUE(t.summary.tide_may_be_missing);  // as if the header named TIDE
      // One observation, then "end".
      EXPECT_EQ(t.steps.size(), 2u);
      // The first 16 characters of a step are its date and time, since non-hourly lines carry no
      // station.
      EXPECT_EQ(t.steps[0].substr(0, 16), c.first_time);
    } else {
      EXPECT_EQ(t.steps,
                (steps{"failed line 1: header of no known layout | " + std::string(c.first_line)}));
      EXPECT_FALSE(t.summary.has_layout);
    }
  }
}

// A line may lack its last value only in a yearly file whose header ends in TIDE. Realtime and
// hourly headers also end in TIDE, yet their lines must have every value.
TEST(ndbc_file, accepts_a_line_one_value_short_only_where_the_header_ends_in_tide) {
  const std::string_view no_tide_1999 =
      "YYYY MM DD hh WD   WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  DEWP  VIS\n";
  const std::string_view hourly =
      "#STN  YY   MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS "
      "PTDY  TIDE\n";
  struct test_case {
    std::string_view name;
    std::string_view header;
    std::string_view line;
    std::string_view result;
  };
  const test_case cases[] = {
      {"yearly 2007, TIDE short", yearly_2007_header,
       "2013 12 31 23 50 305 7.7 9.4 1.62 8.33 5.91 999 1003.3 4.1 6.2 0.5 99.0",
       "2013-12-31 23:50 305 7.7 9.4 1.62 8.33 5.91 - 1003.3 4.1 6.2 0.5 - - -"},
      {"yearly 2007, two short", yearly_2007_header,
       "2013 12 31 23 50 305 7.7 9.4 1.62 8.33 5.91 999 1003.3 4.1 6.2 0.5",
       "bad line 3: expected 18 (or 17 without TIDE) values, found 16"},
      {"yearly 2007, one too many", yearly_2007_header,
       "2013 12 31 23 50 305 7.7 9.4 1.62 8.33 5.91 999 1003.3 4.1 6.2 0.5 99.0 1.0 1.0",
       "bad line 3: expected 18 (or 17 without TIDE) values, found 19"},
      {"yearly 1999 with TIDE, TIDE short", yearly_1999_header,
       "2000 07 31 23 044 3.0 3.9 0.52 5.88 4.31 999 1019.9 27.4 29.8 999.0 99.0",
       "2000-07-31 23:00 044 3.0 3.9 0.52 5.88 4.31 - 1019.9 27.4 29.8 - - - -"},
      {"yearly 1999 without TIDE, one short", no_tide_1999,
       "1999 07 31 23 044 3.0 3.9 0.52 5.88 4.31 999 1019.9 27.4 29.8 999.0",
       "bad line 2: expected 16 values, found 15"},
      {"yearly 1999 without TIDE, one more", no_tide_1999,
       "1999 07 31 23 044 3.0 3.9 0.52 5.88 4.31 999 1019.9 27.4 29.8 999.0 99.0 0.1",
       "bad line 2: expected 16 values, found 17"},
      {"realtime, TIDE short", realtime_header,
       "2020 01 05 10 00 MM MM MM MM MM MM MM MM MM MM MM MM MM",
       "bad line 3: expected 19 values, found 18"},
      {"hourly, TIDE short", hourly,
       "41234 2019 11 02 07 30 MM MM MM MM MM MM MM MM MM MM MM MM MM",
       "bad line 2: expected 20 values, found 19"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    const transcript t = read_text(std::string(c.header) + std::string(c.line) + "\n");
    ASSERT_EQ(t.steps.size(), 2u);
    // The prefix is checked first, so a wrong result shows clearly. A bad line's step then also
    // has to end in " | " and the raw line.
    EXPECT_EQ(t.steps[0].substr(0, c.result.size()), c.result);
    if (c.result.starts_with("bad")) {
      EXPECT_EQ(t.steps[0], std::string(c.result) + " | " + std::string(c.line));
    } else {
      EXPECT_EQ(t.steps[0], c.result);
    }
  }
}

TEST(ndbc_file, skips_the_units_line_comment_lines_and_blank_lines) {
  const transcript t = read_text(
      "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS  TIDE\n"
      "#any units at all, even words that are not units\n"
      "2013 12 31 23 50 305 7.7 9.4 1.62 8.33 5.91 999 1003.3 4.1 6.2 0.5 99.0 99.00\n"
      "# a note NDBC may add\n"
      "   \t \n"
      "\n"
      "  #indented note\n"
      "2014 01 01 00 50 305 7.7 9.4 1.62 8.33 5.91 999 1003.3 4.1 6.2 0.5 99.0 99.00\n"
      "#\n");
  // Lines counted: the header, the units line, two data lines, three comments (an indented one and
  // a bare # among them) and two blank lines, 9 in all. Only the units line is not counted as a
  // comment.
  EXPECT_EQ(
      t.steps,
      (steps{"2013-12-31 23:50 305 7.7 9.4 1.62 8.33 5.91 - 1003.3 4.1 6.2 0.5 - - -",
             "2014-01-01 00:50 305 7.7 9.4 1.62 8.33 5.91 - 1003.3 4.1 6.2 0.5 - - -", "end"}));
  EXPECT_EQ(t.summary.comment_lines, 3u);
  EXPECT_EQ(t.summary.blank_lines, 2u);
  EXPECT_EQ(t.summary.lines, 9u);

  // Without a '#' units line, the first '#' line after the header is a comment.
  const transcript old =
      read_text(std::string(yearly_1999_header) + "#yr  mo dy hr degT\n" +
                "2002 08 09 13 044 3.0 3.9 0.52 5.88 4.31 999 1019.9 27.4 29.8 999.0 99.0 00.35\n");
  EXPECT_EQ(old.steps.size(), 2u);
  EXPECT_EQ(old.summary.comment_lines, 0u);  // right after the header: its units line
}

// Headers are matched by their column names whatever the spacing: one space or several, tabs, a
// space after '#', leading blanks, trailing blanks and a CR.
TEST(ndbc_file, recognises_headers_by_their_names_whatever_the_spacing) {
  const std::string_view headers[] = {
      "#YY MM DD hh mm WDIR WSPD GST WVHT DPD APD MWD PRES ATMP WTMP DEWP VIS PTDY TIDE",
      "# YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS PTDY "
      "TIDE",
      "YY\tMM\tDD hh mm WDIR WSPD GST WVHT DPD APD MWD PRES ATMP WTMP DEWP VIS PTDY TIDE  ",
      "  #YY MM DD hh mm WDIR WSPD GST WVHT DPD APD MWD PRES ATMP WTMP DEWP VIS PTDY TIDE \r",
  };
  for (std::string_view header : headers) {
    SCOPED_TRACE(header);
    const transcript t =
        read_text(std::string(header) + "\n2020 01 05 10 00 1 2 3 4 5 6 7 8 9 10 11 12 13 14\n");
    EXPECT_EQ(t.summary.kind, layout_kind::realtime2);
    EXPECT_EQ(t.steps, (steps{"2020-01-05 10:00 1 2 3 4 5 6 7 8 9 10 11 12 13 14", "end"}));
  }
}

TEST(ndbc_file, fails_on_a_header_of_no_known_layout) {
  const std::string_view headers[] = {
      "#YY  MM DD hh mm WVHT  SwH  SwP  WWH  WWP SwD WWD  STEEPNESS  APD MWD",  // a spectral file
      "#yy  MM DD hh mm WDIR WSPD GST WVHT DPD APD MWD PRES ATMP WTMP DEWP VIS PTDY TIDE",
      "YYYY MM DD hh mm WD WSPD GST WVHT DPD APD MWD BAR ATMP WTMP DEWP VIS",
      "<html><head><title>404 Not Found</title></head>",
      "#",
  };
  for (std::string_view header : headers) {
    SCOPED_TRACE(header);
    const transcript t = read_text(std::string(header) + "\n2020 01 05 10 00 MM\n");
    EXPECT_EQ(t.steps,
              (steps{"failed line 1: header of no known layout | " + std::string(header)}));
  }
}

// CR LF and LF mixed, blanks before the line end, and a last line with no LF: all five lines read
// the same as the first three, and 6 lines are counted.
TEST(ndbc_file, mixes_crlf_and_lf_and_reads_a_last_line_without_lf) {
  const std::string lines[] = {
      "2002 08 09 13 044 3.0 3.9 0.52 5.88 4.31 999 1019.9 27.4 29.8 999.0 99.0 00.35",
      "2002 08 09 14 045 3.0 3.9 0.52 5.88 4.31 999 1019.9 27.4 29.8 999.0 99.0 00.36 ",
      "2002 08 09 15 046 3.0 3.9 0.52 5.88 4.31 999 1019.9 27.4 29.8 999.0 99.0 00.37\t",
  };
  const std::string text =
      "YYYY MM DD hh WD   WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  "
      "DEWP  VIS  TIDE \r\n" +
      lines[0] + "\r\n" + lines[1] + "\n" + lines[2] + "\r\n" + lines[0] + " \r\n" + lines[1];
  const transcript t = read_text(text);
  ASSERT_EQ(t.steps.size(), 6u);
  EXPECT_EQ(t.steps[0],
            "2002-08-09 13:00 044 3.0 3.9 0.52 5.88 4.31 - 1019.9 27.4 29.8 - - - 00.35");
  EXPECT_EQ(t.steps[1],
            "2002-08-09 14:00 045 3.0 3.9 0.52 5.88 4.31 - 1019.9 27.4 29.8 - - - 00.36");
  EXPECT_EQ(t.steps[2],
            "2002-08-09 15:00 046 3.0 3.9 0.52 5.88 4.31 - 1019.9 27.4 29.8 - - - 00.37");
  EXPECT_EQ(t.steps[3], t.steps[0]);
  EXPECT_EQ(t.steps[4], t.steps[1]);
  EXPECT_EQ(t.summary.lines, 6u);

  // A CR not followed by LF is part of its line.
  const transcript lone = read_text(std::string(yearly_1999_header) + lines[0] + "\r \n");
  ASSERT_EQ(lone.steps.size(), 2u);
  EXPECT_EQ(lone.steps[0].substr(0, 44), "bad line 2: TIDE: not a number (00.35\\x0d) |");
}

TEST(ndbc_file, fails_on_a_nul_byte_with_its_line_number) {
  const std::string good =
      "2002 08 09 13 044 3.0 3.9 0.52 5.88 4.31 999 1019.9 27.4 29.8 999.0 99.0 00.35\n";
  std::string with_nul = good;
  // Byte 20 lies inside the WSPD value, so the line looks like text except for the NUL.
  with_nul[20] = '\0';
  for (std::size_t block : {std::size_t{1} << 20, std::size_t{7}}) {
    SCOPED_TRACE(block);
    const transcript t =
        read_text(std::string(yearly_1999_header) + good + good + with_nul + good, block);
    ASSERT_EQ(t.steps.size(), 3u);
    EXPECT_EQ(t.steps[2].substr(0, 49), "failed line 4: not a text file (a NUL byte) | 200");
    EXPECT_NE(t.steps[2].find("\\x00"), std::string::npos);
  }
  // Also in the header, and read again after the failure: still failed.
  scratch_dir dir;
  dir.write("h.txt", std::string("YY\0MM\n", 6));
  ndbc::diagnostic why;
  ndbc::ndbc_file_ptr file = ndbc::open_ndbc_file(dir.file("h.txt"), why);
  ASSERT_TRUE(file);
  ndbc::observation obs;
  EXPECT_EQ(ndbc::next_observation(*file, obs, why), read_status::failed);
  EXPECT_EQ(why.line, 1u);
  EXPECT_EQ(ndbc::next_observation(*file, obs, why), read_status::failed);
  EXPECT_EQ(why.message, "not a text file (a NUL byte)");
  EXPECT_EQ(why.text, "YY\\x00MM");
}

// Zero bytes give summary.empty. Blank lines only give a file that is not empty but has no layout,
// with both blank lines counted. A header alone gives a layout and two lines, but no observations.
TEST(ndbc_file, reads_an_empty_file_as_empty_and_a_header_only_file_as_no_records) {
  const transcript empty = read_text("");
  EXPECT_EQ(empty.steps, (steps{"end"}));
  EXPECT_TRUE(empty.summary.empty);
  EXPECT_FALSE(empty.summary.has_layout);

  const transcript blank = read_text("\n  \n");
  EXPECT_EQ(blank.steps, (steps{"end"}));
  EXPECT_FALSE(blank.summary.empty);
  EXPECT_FALSE(blank.summary.has_layout);
  EXPECT_EQ(blank.summary.blank_lines, 2u);

  const transcript header_only = read_text(realtime_header);
  EXPECT_EQ(header_only.steps, (steps{"end"}));
  EXPECT_TRUE(header_only.summary.has_layout);
  EXPECT_EQ(header_only.summary.lines, 2u);
}

TEST(ndbc_file, fails_to_open_a_missing_file_or_a_directory) {
  scratch_dir dir;
  ndbc::diagnostic why;
  EXPECT_FALSE(ndbc::open_ndbc_file(dir.file("none.txt"), why));
  EXPECT_EQ(why.message, "cannot open: No such file or directory");
  EXPECT_EQ(why.line, 0u);
  EXPECT_FALSE(ndbc::open_ndbc_file(dir.path(), why));
  EXPECT_EQ(why.message.substr(0, 12), "cannot read:");
}

// A line exactly max_line_length long is read, and rejected as a bad line of one value. One byte
// more fails the file, with nothing shown after " | ". With 4096-byte blocks the long line has to
// be put together from many reads.
TEST(ndbc_file, fails_on_a_line_longer_than_the_limit) {
  for (std::size_t block : {std::size_t{1} << 20, std::size_t{4096}}) {
    SCOPED_TRACE(block);
    const std::string longest(ndbc::max_line_length, '7');
    const transcript fits = read_text(std::string(realtime_header) + longest + "\n", block);
    EXPECT_EQ(fits.steps.size(), 2u);
    EXPECT_EQ(fits.steps[0].substr(0, 43), "bad line 3: expected 19 values, found 1 | 7");
    const transcript t = read_text(std::string(realtime_header) + longest + "7\n", block);
    EXPECT_EQ(t.steps, (steps{"failed line 3: a line longer than 65536 bytes: not a file of "
                              "observations | "}));
  }
}

// A file of every kind of line, for the gzip and block-size cases.
std::string mixed_file() {
  // 300 realtime lines, each with its own WDIR value i so that no two are the same, and every
  // third ending in CR LF. Day 1 + i % 28 always exists. A comment and a blank line follow each i
  // with i % 50 == 7, and a 30 February bad line each i with i % 70 == 9.
  std::string text(realtime_header);
  for (int i = 0; i < 300; ++i) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "2021 %02d %02d %02d %02d %d 6.1 7.9 1.4 9 5.2 251 1012.4 8.3 9.0 2.2 MM +1.2 "
                  "MM%s",
                  1 + i % 12, 1 + i % 28, i % 24, i % 6 * 10, i, i % 3 == 0 ? "\r\n" : "\n");
    text += line;
    if (i % 50 == 7) text += "# note\n\n";
    if (i % 70 == 9) text += "2021 02 30 00 00 MM MM MM MM MM MM MM MM MM MM MM MM MM MM\n";
  }
  return text;
}

// The plain read is the reference. Every gzip variant must give the same steps and line counts,
// and bytes_read must count the compressed bytes of the file.
TEST(ndbc_file, reads_gzip_files_of_one_or_many_members_like_the_plain_file) {
  const std::string text = mixed_file();
  const transcript plain = read_text(text);
  ASSERT_EQ(plain.steps.back(), "end");
  // More than 300 steps: the 300 observations, the bad lines, and "end".
  ASSERT_GT(plain.steps.size(), 300u);
  struct test_case {
    std::string_view name;
    std::string bytes;
    std::size_t block;
  };
  const test_case cases[] = {
      {"one member", gzip_member(text), 1 << 20},
      {"one member, tiny blocks", gzip_member(text), 5},
      {"members of 1000 bytes", gzip_members(text, 1000), 1 << 20},
      {"members of 1 byte, blocks of 3", gzip_members(text, 1), 3},
      {"members of 7 bytes, blocks of 1", gzip_members(text, 7), 1},
      {"an empty member among others",
       gzip_member(text.substr(0, 500)) + gzip_member("") + gzip_member(text.substr(500)), 64},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    const transcript t = read_text(c.bytes, c.block);
    EXPECT_EQ(t.steps, plain.steps);
    EXPECT_TRUE(t.summary.compressed);
    EXPECT_EQ(t.summary.bytes_read, c.bytes.size());
    EXPECT_EQ(t.summary.lines, plain.summary.lines);
    EXPECT_EQ(t.summary.comment_lines, plain.summary.comment_lines);
    EXPECT_EQ(t.summary.blank_lines, plain.summary.blank_lines);
  }
  // The same text in blocks of every small size.
  for (std::size_t block = 1; block < 12; ++block) {
    SCOPED_TRACE(block);
    EXPECT_EQ(read_text(text, block).steps, plain.steps);
  }
  EXPECT_EQ(plain.summary.bytes_read, text.size());
}

TEST(ndbc_file, fails_on_damaged_gzip_files_after_the_lines_before_the_damage) {
  const std::string text = mixed_file();
  const std::string whole = gzip_member(text);
  std::string corrupt = whole;
  // Flips bits in the middle of the compressed data.
  corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
  std::string bad_check = whole;
  // Flips one bit 6 bytes from the end, which falls in the CRC-32 of the gzip trailer, so the data
  // inflates but fails its check.
  bad_check[bad_check.size() - 6] = static_cast<char>(bad_check[bad_check.size() - 6] ^ 1);
  struct test_case {
    std::string_view name;
    std::string bytes;
  };
  const test_case cases[] = {
      {"trailing garbage", whole + "garbage"},
      {"one trailing zero byte", whole + std::string(1, '\0')},
      {"trailing zero bytes", whole + std::string(512, '\0')},
      {"half a second member", whole + gzip_member("more").substr(0, 10)},
      {"cut in the data", whole.substr(0, whole.size() / 2)},
      {"cut in the trailer", whole.substr(0, whole.size() - 3)},
      {"the magic number alone", whole.substr(0, 2)},
      {"corrupt data", corrupt},
      {"wrong check value", bad_check},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lines whole before the damage come out, then the failure, with
    // reads of any size.
    const transcript t = read_text(c.bytes);
    ASSERT_FALSE(t.steps.empty());
    EXPECT_EQ(t.steps.back().substr(0, 41), "failed line 0: truncated or corrupt gzip ");
    EXPECT_TRUE(t.summary.compressed);
    EXPECT_EQ(read_text(c.bytes, 13).steps, t.steps);
    EXPECT_EQ(read_text(c.bytes, 1).steps, t.steps);
  }
}

// Gzip is told by its first bytes: gzip bytes named .txt are inflated, and plain text named
// .txt.gz is read as plain text.
TEST(ndbc_file, tells_gzip_by_its_first_bytes_not_its_name) {
  scratch_dir dir;
  const std::string text =
      std::string(realtime_header) + "2020 01 05 10 00 1 2 3 4 5 6 7 8 9 10 11 12 13 14\n";
  dir.write("44013.txt", gzip_member(text));
  dir.write("44013.txt.gz", text);
  const transcript zipped = read_all(dir.file("44013.txt"));
  const transcript plain = read_all(dir.file("44013.txt.gz"));
  EXPECT_TRUE(zipped.summary.compressed);
  EXPECT_FALSE(plain.summary.compressed);
  EXPECT_EQ(zipped.steps, plain.steps);
  EXPECT_EQ(plain.steps.size(), 2u);
}

// The station comes back uppercased. Yearly names add h and a four-digit year, monthly names add
// one month character and a year, and hourly names are hour_00 to hour_23, with no station. Copy
// suffixes such as " (1)", " - Copy" and a ".1" after .gz are allowed.
TEST(ndbc_file, knows_ndbc_file_names) {
  using ndbc::name_kind;
  struct test_case {
    std::string_view path;
    name_kind kind;
    std::string_view station;
  };
  const test_case cases[] = {
      {"44013.txt", name_kind::realtime_or_month, "44013"},
      {"44013.txt.gz", name_kind::realtime_or_month, "44013"},
      {"downloads/tplm2.TXT", name_kind::realtime_or_month, "TPLM2"},
      {"C:\\data\\32st0.txt", name_kind::realtime_or_month, "32ST0"},
      {"1801583.txt", name_kind::realtime_or_month, "1801583"},
      {"a/b.c/41Ab.txt", name_kind::realtime_or_month, "41AB"},
      {"44005h2012.txt.gz", name_kind::yearly, "44005"},
      {"44005H2012.TXT.GZ", name_kind::yearly, "44005"},
      {"tplm2h2021.txt", name_kind::yearly, "TPLM2"},
      {"1801583h2024.txt", name_kind::yearly, "1801583"},
      {"4400512024.txt.gz", name_kind::monthly, "44005"},
      {"44005c2024.txt", name_kind::monthly, "44005"},
      {"44005A2024.txt", name_kind::monthly, "44005"},
      {"hour_15.txt", name_kind::hourly, ""},
      {"x/HOUR_00.txt.gz", name_kind::hourly, ""},
      {"hour_23.txt", name_kind::hourly, ""},
      {"hour_24.txt", name_kind::unknown, ""},
      {"hour_1.txt", name_kind::unknown, ""},
      {"44013.spec", name_kind::unknown, ""},
      {"44013.txt.zip", name_kind::unknown, ""},
      {"44013", name_kind::unknown, ""},
      {"440.txt", name_kind::unknown, ""},
      {"44013_2.txt", name_kind::unknown, ""},
      {"44005d2024.txt", name_kind::unknown, ""},
      {"4400502024.txt", name_kind::unknown, ""},  // no month 0
      {"44005h20.txt", name_kind::unknown, ""},
      {"46097h201908qc.txt", name_kind::unknown, ""},
      {"44005h2012.txt/", name_kind::unknown, ""},
      {"44013.txt\\", name_kind::unknown, ""},
      {"", name_kind::unknown, ""},
      {".txt", name_kind::unknown, ""},
      {"4400512024.txt.gz.gz", name_kind::unknown, ""},
      // Second copies, as browsers and file managers name them.
      {"44005h2012.txt (1).gz", name_kind::yearly, "44005"},
      {"44005h2012 (2).txt.gz", name_kind::yearly, "44005"},
      {"44005h2012.txt.gz.1", name_kind::yearly, "44005"},
      {"44005h2012 - Copy.txt", name_kind::yearly, "44005"},
      {"44005h2012 - Copy (3).txt", name_kind::yearly, "44005"},
      {"44013(1).txt", name_kind::realtime_or_month, "44013"},
      {"hour_15 (1).txt", name_kind::hourly, ""},
      {"44005h2012.txt.1.gz", name_kind::unknown, ""},
      {"44005h2012 (x).txt", name_kind::unknown, ""},
      {"44005h2012.spec.1", name_kind::unknown, ""},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.path);
    const ndbc::name_facts facts = ndbc::facts_of_name(c.path);
    EXPECT_EQ(facts.kind, c.kind);
    EXPECT_EQ(facts.station, c.station);
  }
}

// The cases show control bytes, high bytes and tabs escaped as \xNN and a backslash doubled. Text
// over the width is cut so that it ends in "..." within the width, never inside an escape:
// "abcdef" plus the 4-byte \x01 would leave no room for "...", so the escape is dropped.
TEST(ndbc_fields, shows_bad_text_safely_and_cut_to_its_width) {
  struct test_case {
    std::string_view bytes;
    std::size_t width;
    std::string_view shown;
  };
  const test_case cases[] = {
      {"2020 01 05", 20, "2020 01 05"},
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghijk", 10, "abcdefg..."},
      {"a\x1b[31mred", 40, "a\\x1b[31mred"},
      {"tab\there\r", 40, "tab\\x09here\\x0d"},
      {"back\\slash", 40, "back\\\\slash"},
      {"\xc3\xa9t\xe9", 40, "\\xc3\\xa9t\\xe9"},
      {"abcdef\x01zzzz", 10, "abcdef..."},  // never cut inside an escape
      {"", 10, ""},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string shown = ndbc::shown_text(c.bytes, c.width);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(shown.size(), c.width);
  }
}

// The grammar: an optional sign, digits, and an optional point followed by at least one digit,
// where a bare leading point is allowed. No exponent, no spaces, no words, and ASCII digits only.
TEST(ndbc_fields, takes_decimal_numbers_by_the_grammar) {
  const std::string_view numbers[] = {"0",      "7",      "+0.3", "-0.4",
                                      ".45",    "-.5",    "+.5",  "01.70",
                                      "0983.2", "1017.5", "000",  "12345678901234567890.5"};
  const std::string_view not_numbers[] = {"",    "+",   "-",   ".",   "1.",  "+.", "1.2.3",
                                          "1e3", "1E3", "--1", "+-1", "0x1", " 1", "1 ",
                                          "MM",  "inf", "nan", "1,5", "١"};
  for (std::string_view n : numbers) EXPECT_TRUE(ndbc::is_decimal_number(n)) << n;
  for (std::string_view n : not_numbers) EXPECT_FALSE(ndbc::is_decimal_number(n)) << n;
}

// The grammar spelled out the slow way, as a reference for the two checks.
bool reference_decimal_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t integer_digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++integer_digits;
  if (i == text.size()) return integer_digits > 0;
  if (text[i] != '.') return false;
  ++i;
  std::size_t fraction_digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++fraction_digits;
  return i == text.size() && fraction_digits > 0;
}

TEST(ndbc_fields, both_number_checks_agree_with_the_grammar_on_every_short_text) {
  // Every text of up to 7 characters over an alphabet that has each class.
  constexpr std::string_view alphabet = "07.+-Mx";
  // The texts sit in a buffer followed by text_padding bytes of 'Q'. Q is no digit, sign or point,
  // so a check that read past the text's end would get a different answer.
  std::string padded(7 + ndbc::text_padding, 'Q');
  for (std::size_t length = 0; length <= 7; ++length) {
    // total is 7 to the power length: 823543 texts of 7 characters.
    std::size_t total = 1;
    for (std::size_t i = 0; i < length; ++i) total *= alphabet.size();
    for (std::size_t n = 0; n < total; ++n) {
      std::size_t rest = n;
      // n, written in base 7, picks each character in turn, so every text over the alphabet comes
      // up exactly once.
      for (std::size_t i = 0; i < length; ++i, rest /= alphabet.size()) {
        padded[i] = alphabet[rest % alphabet.size()];
      }
      const std::string_view text(padded.data(), length);
      const bool expected = reference_decimal_number(text);
      ASSERT_EQ(ndbc::is_decimal_number(text), expected) << text;
      ASSERT_EQ(ndbc::is_padded_decimal_number(text), expected) << text;
    }
  }
  // A whole word, and longer: the padded check falls back to the plain one.
  for (std::string_view text : {"12345678", "1234567.", "+1234.56", "-.123456", "1.2.3.45",
                                "123456789.5", "12345678.", "+1234567.89", "1234.5678.9"}) {
    EXPECT_EQ(ndbc::is_padded_decimal_number(text), reference_decimal_number(text)) << text;
  }
}

// The expected split breaks only on spaces and tabs, so a CR stays part of its field. The padded
// split gets a view that ends where the line ends but is followed by digits, so it must stop at
// the view's end.
TEST(ndbc_fields, splits_lines_of_every_length_like_a_plain_split) {
  std::mt19937 random(20260216);
  constexpr std::string_view pieces[] = {
      " ",      "  ",   "\t", "MM", "1",
      "1017.5", "-0.4", "\r", "x",  "abcdefghijklmnopqrstuvwxyz0123456789"};
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    const std::size_t count = random() % 40;
    for (std::size_t i = 0; i < count; ++i) line += pieces[random() % std::size(pieces)];
    std::vector<std::string_view> expected;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ' || line[i] == '\t') {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      expected.push_back(std::string_view(line).substr(i, end - i));
      i = end;
    }
    // Once exactly as long as the line, once followed by bytes of a field.
    const std::string exact = line;
    const std::string padded = line + "12345678";
    ndbc::line_fields plain;
    ndbc::line_fields fast;
    ndbc::split_fields(exact, plain);
    ndbc::split_padded_fields(std::string_view(padded.data(), line.size()), fast);
    ASSERT_EQ(plain.count, expected.size()) << line;
    ASSERT_EQ(fast.count, expected.size()) << line;
    // count must cover every field, while only the first max_fields are stored and compared.
    for (std::size_t i = 0; i < std::min(expected.size(), ndbc::max_fields); ++i) {
      ASSERT_EQ(plain.field[i], expected[i]) << line;
      ASSERT_EQ(fast.field[i], expected[i]) << line;
    }
  }
}

// Lines of every layout made of the pieces NDBC writes and of near misses:
// whatever a line is, reading it from its masks and reading it field by
// field give the same observation or the same diagnostic.
TEST(ndbc_file, reads_lines_from_their_masks_as_it_reads_them_field_by_field) {
  // For each layout, 3000 lines of right pieces and near misses, read once with the usual mask
  // path and once with careful_only. The two transcripts must be the same, step for step.
  constexpr std::string_view headers[] = {
      realtime_header,
      "#STN  YY   MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS "
      "PTDY  TIDE\n#text yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  "
      "degC  nmi  hPa    ft\n",
      yearly_2007_header,
      "YYYY MM DD hh mm  WD  WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  DEWP  VIS  TIDE\n",
      yearly_1999_header,
      "YY MM DD hh WD  WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  DEWP  VIS\n",
  };
  // Fields per line for each header above; the hourly layout has one more, for the station.
  constexpr std::size_t columns[] = {19, 20, 18, 18, 17, 16};
  // The first 3 stations are right; the rest are near misses.
  constexpr std::string_view stations[] = {"41001",   "MLRF1", "kywf1",  "ABC",
                                           "4100123", "41.01", "#41001", "MM"};
  // Years are not drawn by pick. The layout's right year is used, except at the miss place, where
  // any entry of this table may come up.
  constexpr std::string_view years[] = {"2022", "2022", "2022", "1999",
                                        "96",   "022",  "20a2", "+2022"};
  // Right pieces first in each table, then near misses.
  constexpr std::string_view months[] = {"01", "1",   "12", "09", "13",
                                         "00", "007", "1.", "MM", "-1"};
  constexpr std::string_view days[] = {"01", "1", "28", "09", "15", "32", "0", "29", "30", "31"};
  constexpr std::string_view hours[] = {"00", "23", "9", "12", "24", "0a", "000", "+1", "", "99"};
  constexpr std::string_view minutes[] = {"00",  "50",   "59", "0",  "60",
                                          "5.0", "0050", "M",  "-0", "#"};
  // The first 4 entries of each time table are right for every layout.
  constexpr std::size_t right_times = 4;
  constexpr std::string_view values[] = {"MM",
                                         "MM",
                                         "MM",
                                         "1.5",
                                         ".5",
                                         "-0.4",
                                         "+0.3",
                                         "1017.5",
                                         "0983.2",
                                         "01.70",
                                         "999",
                                         "99.0",
                                         "99.00",
                                         "9999.0",
                                         "999.0",
                                         "+0999.00",
                                         "0",
                                         "00",
                                         "360",
                                         "M",
                                         "MMM",
                                         "M1",
                                         "1M",
                                         "5.",
                                         ".",
                                         "+",
                                         "-",
                                         "+.5",
                                         "-.5",
                                         "1..5",
                                         "1.5.5",
                                         ".5.",
                                         "1-2",
                                         "1+",
                                         "++1",
                                         "1e5",
                                         "x",
                                         "1.5\r",
                                         "\t5",
                                         "#",
                                         "12345678901234567890",
                                         "-999",
                                         "99.01",
                                         "1.0000000000000000000000000000000001"};
  // The first 19 values are right: MM, numbers and sentinels.
  constexpr std::size_t right_values = 19;
  constexpr std::string_view blanks[] = {" ", "  ", "   ", " ", "\t", " \t"};
  // The first 4 blanks are the right ones; a tab comes only at the miss place.
  constexpr std::size_t right_blanks = 4;
  std::mt19937 random(20261216);
  // A right piece, or in a line of near misses at one place any piece: one
  // fault in a line that is right elsewhere is the hardest to tell.
  std::size_t miss_at = 0;  // the place, counting pieces from 1; 0: none
  std::size_t place = 0;
  // Each pick counts one place. Only at the place equal to miss_at may any entry of the table come
  // up; everywhere else only its right prefix. So each line has at most one wrong piece, besides
  // the changes in field count and spacing below.
  const auto pick = [&](const auto& table, std::size_t right) {
    const bool any = ++place == miss_at;
    return table[random() % (any ? std::size(table) : right)];
  };
  for (std::size_t layout = 0; layout < std::size(headers); ++layout) {
    const bool hourly = layout == 1;
    const bool minute = layout < 4;
    std::string text(headers[layout]);
    for (int round = 0; round < 3000; ++round) {
      place = 0;
      // Half the lines have no miss. The rest miss at one of 2 * columns places, about as many as
      // a line has fields and blanks.
      miss_at = random() % 2 == 0 ? 0 : 1 + random() % (2 * columns[layout]);
      // One line in 8 starts with a blank.
      std::string line = random() % 8 == 0 ? std::string(pick(blanks, right_blanks)) : "";
      // Mostly the layout's own count of fields, sometimes up to two fewer or one more.
      std::size_t fields = columns[layout];
      // random() % 4 - 2 gives -2 to +1 through unsigned wraparound, so a line has from columns -
      // 2 to columns + 1 fields.
      if (random() % 6 == 0) fields = fields + (random() % 4) - 2;
      for (std::size_t i = 0; i < fields; ++i) {
        if (i > 0) line += pick(blanks, right_blanks);
        // In the hourly layout field 0 is the station, so time fields are counted from field 1.
        // The wrapped value at field 0 is never used, since that branch comes first.
        const std::size_t time_column = hourly ? i - 1 : i;
        if (hourly && i == 0) {
          line += pick(stations, 3);
        } else if (time_column == 0) {
          // The right year is 96 for the 1998 layout, 1999 for the 2005 and 1999 layouts, and 2022
          // otherwise.
          line += ++place == miss_at ? years[random() % std::size(years)]
                  : layout == 5      ? "96"
                  : layout >= 3      ? "1999"
                                     : "2022";
        } else if (time_column == 1) {
          line += pick(months, right_times);
        } else if (time_column == 2) {
          line += pick(days, right_times);
        } else if (time_column == 3) {
          line += pick(hours, right_times);
        } else if (minute && time_column == 4) {
          line += pick(minutes, right_times);
        } else {
          line += pick(values, right_values);
        }
      }
      // Now and then a trailing blank, a final CR, or a run of up to 59 spaces inserted anywhere,
      // even inside a field.
      if (random() % 8 == 0) line += pick(blanks, right_blanks);
      if (random() % 10 == 0) line += "\r";
      if (random() % 20 == 0) {
        line.insert(random() % (line.size() + 1), std::string(random() % 60, ' '));
      }
      text += line + "\n";
    }
    SCOPED_TRACE(headers[layout]);
    scratch_dir dir;
    dir.write("station.txt", text);
    const transcript careful =
        read_all(dir.file("station.txt"), 1 << 20, ndbc::line_checks::careful_only);
    const transcript usual = read_all(dir.file("station.txt"));
    ASSERT_EQ(usual.steps.size(), careful.steps.size());
    for (std::size_t i = 0; i < usual.steps.size(); ++i)
      ASSERT_EQ(usual.steps[i], careful.steps[i]);
    // careful_only must read no line from masks.
    EXPECT_EQ(careful.summary.mask_read_lines, 0u);
    // Both kinds of line came up: the masks read many, and many were left
    // to the careful path.
    std::size_t observations = 0;
    for (const std::string& step : usual.steps) observations += step.starts_with("bad") ? 0u : 1u;
    // Both paths were exercised: more than 1000 lines were read from masks, more than 500 steps
    // came from the careful path, and some good observations were among the latter.
    EXPECT_GT(usual.summary.mask_read_lines, 1000u);
    EXPECT_GT(usual.steps.size() - usual.summary.mask_read_lines, 500u);
    EXPECT_LT(usual.summary.mask_read_lines, observations);
  }
}

// The real files, where we have them.

using testing_support::real_data_folder;

// A real file's path, its layout, its count of observations, and whether its header lets TIDE be
// missing.
struct real_file {
  std::string_view path;  // under the real data folder
  layout_kind kind;
  std::uint64_t records;
  bool tide_may_be_missing;
};
constexpr real_file real_files[] = {
    {"44013.txt", layout_kind::realtime2, 6508, false},
    {"44005h2012.txt", layout_kind::yearly_2007, 8347, true},
    {"hour_15.txt", layout_kind::hourly2, 2147, false},
    {"more/yearly-2007-on/46035h2008.txt", layout_kind::yearly_2007, 8761, true},
    {"more/yearly-2007-on/51002h2013.txt", layout_kind::yearly_2007, 330, true},
    {"more/yearly-2007-on/51002h2016.txt", layout_kind::yearly_2007, 15829, true},
    {"more/yearly-2007-on/51003h2019.txt", layout_kind::yearly_2007, 15150, true},
    {"more/yearly-2007-on/44095h2020.txt", layout_kind::yearly_2007, 11290, true},
    {"more/yearly-2007-on/46097h201908qc.txt", layout_kind::yearly_2007, 4464, true},
    {"more/yearly-2007-on/tplm2h2021.txt", layout_kind::yearly_2007, 8509, true},
    {"more/yearly-2007-on/tplm2-2022-01.txt", layout_kind::yearly_2007, 744, true},
    {"more/yearly-2005-2006/51002h2005.txt", layout_kind::yearly_2005, 7454, true},
    {"more/yearly-2005-2006/44005h2005.txt", layout_kind::yearly_2005, 5076, true},
    {"more/yearly-2005-2006/44014h2006.txt", layout_kind::yearly_2005, 5441, true},
    {"more/yearly-1999-2004/42040h1999.txt", layout_kind::yearly_1999, 6984, false},
    {"more/yearly-1999-2004/46035h2000.txt", layout_kind::yearly_1999, 8781, true},
    {"more/yearly-1999-2004/51003h2003.txt", layout_kind::yearly_1999, 5717, true},
    {"more/yearly-1999-2004/44014h2004.txt", layout_kind::yearly_1999, 8771, true},
    {"more/yearly-1998-and-earlier/44005h1978.txt", layout_kind::yearly_1998, 162, false},
    {"more/yearly-1998-and-earlier/46035h1985.txt", layout_kind::yearly_1998, 2566, false},
    {"more/yearly-1998-and-earlier/44005h1992.txt", layout_kind::yearly_1998, 8035, false},
    {"more/yearly-1998-and-earlier/51002h1996.txt", layout_kind::yearly_1998, 8952, false},
    {"more/yearly-1998-and-earlier/42040h1997.txt", layout_kind::yearly_1998, 8760, false},
    {"more/yearly-1998-and-earlier/46026h1998.txt", layout_kind::yearly_1998, 4656, false},
    {"more/realtime2/46097.txt", layout_kind::realtime2, 6490, false},
    {"more/realtime2/41002.txt", layout_kind::realtime2, 6560, false},
    {"more/realtime2/tplm2.txt", layout_kind::realtime2, 1094, false},
    {"more/hourly2/hour_18.txt", layout_kind::hourly2, 2679, false},
};

// Each real file must read with no bad or failed line, give exactly its listed count, and report
// bytes_read equal to its size. The same bytes gzipped, in one member and in members of 100000
// bytes, must read the same.
TEST(real_ndbc_files, every_one_is_read_whole_with_its_layout_and_record_count) {
  SKIP_WITHOUT_REAL_DATA();
  for (const real_file& r : real_files) {
    SCOPED_TRACE(r.path);
    const std::string path = real_data_folder() + "/" + std::string(r.path);
    const transcript t = read_all(path);
    ASSERT_TRUE(t.opened) << t.open_error;
    ASSERT_FALSE(t.steps.empty());
    EXPECT_EQ(t.steps.back(), "end");
    EXPECT_EQ(t.steps.size() - 1, r.records);
    for (const std::string& step : t.steps) {
      ASSERT_FALSE(step.starts_with("bad") || step.starts_with("failed")) << step;
    }
    EXPECT_EQ(t.summary.kind, r.kind);
    EXPECT_EQ(t.summary.tide_may_be_missing, r.tide_may_be_missing);
    EXPECT_FALSE(t.summary.headerless);
    EXPECT_EQ(t.summary.comment_lines, 0u);
    EXPECT_EQ(t.summary.bytes_read, std::filesystem::file_size(path));

    // The same bytes gzipped, in one member and in many, read the same.
    scratch_dir dir;
    const std::string bytes = testing_support::read_file(path);
    dir.write("one.txt.gz", gzip_member(bytes));
    dir.write("many.txt.gz", gzip_members(bytes, 100000));
    EXPECT_EQ(read_all(dir.file("one.txt.gz")).steps, t.steps);
    // Members of 100000 bytes read in 4096-byte blocks, so members and blocks end at different
    // places.
    EXPECT_EQ(read_all(dir.file("many.txt.gz"), 4096).steps, t.steps);
  }
}

// Every real file, and copies of it with a byte changed, removed or added in
// some lines, read the same from masks and field by field; the masks read
// nearly every line of the files as NDBC wrote them.
TEST(real_ndbc_files, read_the_same_from_masks_and_field_by_field) {
  SKIP_WITHOUT_REAL_DATA();
  std::mt19937 random(1216);
  constexpr std::string_view bytes_to_put = " \t\r.+-M0123456789#x";
  for (const real_file& r : real_files) {
    SCOPED_TRACE(r.path);
    const std::string path = real_data_folder() + "/" + std::string(r.path);
    const transcript careful = read_all(path, 1 << 20, ndbc::line_checks::careful_only);
    const transcript usual = read_all(path);
    ASSERT_EQ(usual.steps, careful.steps);
    // At least 99 of every 100 records must be read from masks: mask_read_lines * 100 >= records *
    // 99.
    EXPECT_GE(usual.summary.mask_read_lines * 100, r.records * 99);

    std::string bytes = testing_support::read_file(path);
    for (std::size_t at = random() % 200; at < bytes.size(); at += 1 + random() % 400) {
      if (bytes[at] == '\n') continue;
      const char c = bytes_to_put[random() % bytes_to_put.size()];
      switch (random() % 3) {
        case 0:
          bytes[at] = c;
          break;
        case 1:
          bytes.erase(at, 1);
          break;
        default:
          bytes.insert(at, 1, c);
          break;
      }
    }
    scratch_dir dir;
    dir.write("changed.txt", bytes);
    const transcript changed_careful =
        read_all(dir.file("changed.txt"), 1 << 20, ndbc::line_checks::careful_only);
    const transcript changed_usual = read_all(dir.file("changed.txt"));
    ASSERT_EQ(changed_usual.steps.size(), changed_careful.steps.size());
    for (std::size_t i = 0; i < changed_usual.steps.size(); ++i) {
      ASSERT_EQ(changed_usual.steps[i], changed_careful.steps[i]);
    }
  }
}

// Every .txt file under the folder must be in the table, except those with "station" in their
// relative path. The counts must also match, so the table holds no file that is not there.
TEST(real_ndbc_files, the_table_above_lists_every_file_of_observations) {
  SKIP_WITHOUT_REAL_DATA();
  const std::filesystem::path top = real_data_folder();
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    const std::string relative = std::filesystem::relative(entry.path(), top).generic_string();
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    if (relative.find("station") != std::string::npos) continue;
    found.push_back(relative);
  }
  for (const std::string& relative : found) {
    bool listed = false;
    for (const real_file& r : real_files) listed = listed || r.path == relative;
    EXPECT_TRUE(listed) << relative << " is not in the table of real files";
  }
  EXPECT_EQ(found.size(), std::size(real_files));
}

}  // namespace
