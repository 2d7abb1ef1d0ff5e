// Which quantity a file holds, the order of quantities, and durations.
#include "evaluate/quantities.hpp"

#include <gtest/gtest.h>

namespace {

// Detection looks at the header's column name first, then its title, then whole tokens of the file
// name. "Tm02" beats a wave-height title and an "hs" file name, and "output" holds "tp" only
// inside a longer token, so it names nothing.
TEST(quantities, are_told_by_header_then_title_then_file_name) {
  struct test_case {
    const char* title;  // nullptr: a netCDF file, no header
    const char* columns;
    const char* file;
    const char* want;
  };
  const test_case cases[] = {
      {"IMEDS generic format ver. 1.0 wave-height", "year month day hour min sec hs (m)",
       "hs_NDBC.IMEDS", "hs"},
      // The column name wins over the title and the file name.
      {"IMEDS generic format ver. 1.0 wave-height", "year month day hour min sec Tm02 (s)",
       "hs.IMEDS", "tm"},
      {"IMEDS generic format ver. 1.0 wind-direction", "year month day hour min sec value",
       "a.IMEDS", "dir"},
      {"IMEDS generic format ver. 1.0 peak wave-period", "year month day hour min sec value",
       "x.IMEDS", "tp"},
      {"IMEDS generic format ver. 1.0 Mean Wave-Period", "", "x.IMEDS", "tm"},
      {"IMEDS generic format ver. 1.0 wave-direction", "year month day hour min value", "x", "dir"},
      // The file name's whole tokens: "output" holds no tp, "swh" is hs.
      {"IMEDS generic format", "year month day hour min sec value", "run12_output.SWH.imeds", "hs"},
      {"IMEDS generic format", "year month day hour min sec value", "output.imeds", ""},
      {nullptr, nullptr, "ww3-tps.nc", "tp"},
      {nullptr, nullptr, "points_MWD.nc", "dir"},
      {nullptr, nullptr, "points.nc", ""},
      // Another quantity, named by its column.
      {"IMEDS generic format - Water Level", "year month day hour min sec wl (m)", "tide.IMEDS",
       "wl"},
      {"IMEDS generic format", "year month day hour min sec Data", "x.IMEDS", ""},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.file);
    imeds::text_header header;
    // Without a title the header stays unfilled and a null header is passed, as for a netCDF file,
    // so only the file name can decide.
    if (c.title != nullptr) {
      header.title = c.title;
      header.columns = c.columns;
    }
    // An empty string means no quantity was recognized.
    EXPECT_EQ(evaluate::detect_quantity(c.title ? &header : nullptr, c.file), c.want);
  }
}

TEST(quantities, list_hs_tp_tm_dir_then_the_others_by_name) {
  std::vector<std::string> names = {"wl", "dir", "tm", "ws", "hs", "tp", "cur"};
  // quantity_before acts as the sort's less-than. It puts hs, tp, tm and dir in that fixed order
  // first, then every other name alphabetically.
  std::sort(names.begin(), names.end(), evaluate::quantity_before);
  EXPECT_EQ(names, (std::vector<std::string>{"hs", "tp", "tm", "dir", "cur", "wl", "ws"}));
}

// A duration is a whole count and one lowercase unit of s, m, h or d. "30m" gives 30 × 60 = 1800
// seconds. A leading minus is accepted only when negatives are allowed, while "+" always is.
// Fractions, capital units, a missing count or unit, and a count as large as 99999999999 days are
// rejected.
TEST(quantities, durations_are_a_whole_number_and_a_unit) {
  struct test_case {
    const char* text;
    bool negative_allowed;
    bool ok;
    std::int64_t seconds;
  };
  const test_case cases[] = {
      {"90s", false, true, 90},   {"30m", false, true, 1800},
      {"3h", false, true, 10800}, {"1d", false, true, 86400},
      {"0m", false, true, 0},     {"-20m", true, true, -1200},
      {"+2h", false, true, 7200}, {"-20m", false, false, 0},
      {"3", false, false, 0},     {"h", false, false, 0},
      {"1.5h", false, false, 0},  {"3H", false, false, 0},
      {"", false, false, 0},      {"99999999999d", false, false, 0},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t seconds = 0;
    EXPECT_EQ(evaluate::parse_duration(c.text, c.negative_allowed, seconds), c.ok);
    // The output is compared only on success, since its value after a rejection is not part of the
    // contract tested here.
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds);
    }
  }
}

}  // namespace
