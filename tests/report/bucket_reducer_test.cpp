// tests/report/bucket_reducer_test.cpp
#include "report/bucket_reducer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Non-finite input is used as a value to show that such values are dropped as if never added; a
// dropped value prints nowhere, unlike the "-" of a gap row.
constexpr double nothing = std::numeric_limits<double>::quiet_NaN();

// One value to add. The test passes the fields to add in list order, so a case can add values out
// of time order.
struct point {
  std::int64_t time;
  std::size_t series;
  double value;
};

// The result written out, one row a line: "time: v0 v1 ...", "-" for NaN.
std::string text_of(const report::reduced_series& r) {
  std::string out;
  // Each series is indexed by the row index, which needs every series to be as long as times; the
  // test asserts that before calling this.
  for (std::size_t i = 0; i < r.times.size(); ++i) {
    out += std::to_string(r.times[i]) + ":";
    for (const auto& series : r.values) {
      // "%g" gives at most six significant digits, so values such as 2.35 and 9.5 print as written
      // and fit well within 32 bytes.
      char value[32];
      if (std::isnan(series[i]))
        std::snprintf(value, sizeof value, " -");
      else
        std::snprintf(value, sizeof value, " %g", series[i]);
      out += value;
    }
    out += "\n";
  }
  return out;
}

// Rows sit at the first and last time a bucket holds, and each series gives its minimum and
// maximum in the order they occurred. In the first case, bucket 0..9 holds times 0 to 9; its
// minimum 0.9 at time 2 comes before its maximum 9.5 at time 3, so row 0 carries 0.9 and row 9
// carries 9.5. With two series, each orders its own pair: 4 then 6, but 8 then 7.
TEST(bucket_reducer, keeps_each_buckets_extremes_in_time_order) {
  struct test_case {
    const char* name;
    std::int64_t first, last;
    std::size_t buckets, series;
    std::vector<point> points;
    const char* expected;
  };
  // In the gap case, buckets 30..79 hold nothing, so one NaN row goes halfway between the
  // neighbouring times: (25 + 80) / 2 = 52, rounded down. In the narrow-bucket cases, the empty
  // buckets between values every 10 minutes give no row, while the 40-minute stretch from 30 to 70
  // gives one at 50.
  const test_case cases[] = {
      {"a spike survives among many values: its bucket keeps it and the minimum",
       0,
       99,
       10,
       1,
       {{0, 0, 1},
        {1, 0, 1.2},
        {2, 0, 0.9},
        {3, 0, 9.5},
        {4, 0, 1.1},
        {5, 0, 1},
        {6, 0, 1},
        {7, 0, 1},
        {8, 0, 1},
        {9, 0, 1},
        {10, 0, 2},
        {19, 0, 3}},
       "0: 0.9\n9: 9.5\n10: 2\n19: 3\n"},
      {"a falling bucket gives its maximum first",
       0,
       9,
       1,
       1,
       {{2, 0, 5}, {4, 0, 1}, {7, 0, 3}},
       "2: 5\n7: 1\n"},
      {"added out of order: the same rows",
       0,
       9,
       1,
       1,
       {{7, 0, 3}, {4, 0, 1}, {2, 0, 5}},
       "2: 5\n7: 1\n"},
      {"one bucket holds everything",
       100,
       200,
       1,
       2,
       {{100, 0, 4}, {150, 1, 7}, {200, 0, 6}, {120, 1, 8}},
       "100: 4 8\n200: 6 7\n"},
      {"first == last: one minute, one row per distinct value",
       60,
       60,
       1000,
       2,
       {{60, 0, 1.5}, {60, 1, 12}},
       "60: 1.5 12\n"},
      {"first == last, two values of one series at that minute: two rows",
       60,
       60,
       5,
       1,
       {{60, 0, 3}, {60, 0, 2}},
       "60: 2\n60: 3\n"},
      {"values on bucket edges: the first time of each bucket starts it, the last ends the last",
       0,
       39,
       4,
       1,
       {{0, 0, 1}, {9, 0, 2}, {10, 0, 3}, {19, 0, 4}, {20, 0, 5}, {39, 0, 6}},
       "0: 1\n9: 2\n10: 3\n19: 4\n20: 5\n39: 6\n"},
      {"a series with nothing in a bucket is a gap there, the other goes on",
       0,
       29,
       3,
       2,
       {{0, 0, 1}, {0, 1, 10}, {10, 1, 11}, {20, 0, 3}, {20, 1, 12}},
       "0: 1 10\n10: - 11\n20: 3 12\n"},
      {"buckets with no value at all: one gap row, halfway",
       0,
       99,
       10,
       1,
       {{0, 0, 1},
        {5, 0, 2},
        {10, 0, 3},
        {15, 0, 4},
        {20, 0, 5},
        {25, 0, 6},
        {80, 0, 7},
        {85, 0, 8},
        {90, 0, 9},
        {95, 0, 10}},
       "0: 1\n5: 2\n10: 3\n15: 4\n20: 5\n25: 6\n52: -\n80: 7\n85: 8\n90: 9\n95: 10\n"},
      {"buckets narrower than the step between values: no gap rows between them",
       0,
       59,
       60,
       1,
       {{0, 0, 1}, {10, 0, 2}, {20, 0, 3}, {30, 0, 4}, {40, 0, 5}, {50, 0, 6}},
       "0: 1\n10: 2\n20: 3\n30: 4\n40: 5\n50: 6\n"},
      {"...but a stretch over twice that step is a gap",
       0,
       99,
       100,
       1,
       {{0, 0, 1}, {10, 0, 2}, {20, 0, 3}, {30, 0, 4}, {70, 0, 5}, {80, 0, 6}, {90, 0, 7}},
       "0: 1\n10: 2\n20: 3\n30: 4\n50: -\n70: 5\n80: 6\n90: 7\n"},
      {"more buckets than minutes: a bucket per minute",
       0,
       2,
       1000,
       1,
       {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}},
       "0: 1\n1: 2\n2: 3\n"},
      {"values that are not finite are no values",
       0,
       9,
       1,
       1,
       {{1, 0, nothing}, {3, 0, 2}, {5, 0, std::numeric_limits<double>::infinity()}},
       "3: 2\n"},
      {"nothing added: nothing drawn", 0, 9, 3, 2, {}, ""},
      {"negative times and a span of int64 minutes do not overflow",
       std::numeric_limits<std::int64_t>::min(),
       std::numeric_limits<std::int64_t>::max(),
       4,
       1,
       {{std::numeric_limits<std::int64_t>::min(), 0, 1},
        {-1, 0, 2},
        {0, 0, 3},
        {std::numeric_limits<std::int64_t>::max(), 0, 4}},
       "-9223372036854775808: 1\n-1: 2\n0: 3\n9223372036854775807: 4\n"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh reducer, so no value carries over between cases.
    report::bucket_reducer reducer(c.first, c.last, c.buckets, c.series);
    for (const point& p : c.points) reducer.add(p.time, p.series, p.value);
    const report::reduced_series r = reducer.result();
    // Shape is checked with ASSERT first, since text_of indexes every series by row and would read
    // past a short one.
    ASSERT_EQ(r.values.size(), c.series);
    for (const auto& v : r.values) ASSERT_EQ(v.size(), r.times.size());
    EXPECT_EQ(text_of(r), c.expected);
  }
}

// 1,000,000 minutes in 1000 buckets gives 1000 minutes each. A value every 7 minutes puts about
// 143 values of each series in every bucket, so no bucket is empty and each yields exactly its two
// rows, 2000 in all.
TEST(bucket_reducer, draws_at_most_two_rows_per_bucket) {
  report::bucket_reducer reducer(0, 999'999, 1000, 4);
  for (std::int64_t t = 0; t < 1'000'000; t += 7)
    for (std::size_t s = 0; s < 4; ++s)
      reducer.add(t, s, std::sin(static_cast<double>(t) * 0.001 + static_cast<double>(s)));
  const report::reduced_series r = reducer.result();
  EXPECT_EQ(r.times.size(), 2000u);
  // Rows must never go back in time, even where series reach their extremes in different orders.
  for (std::size_t i = 1; i < r.times.size(); ++i) EXPECT_LE(r.times[i - 1], r.times[i]);
}

// Each of these is refused: first after last, zero buckets, a time one minute outside [0, 9] on
// either side, and a series index equal to the series count.
TEST(bucket_reducer, refuses_what_it_cannot_reduce) {
  EXPECT_THROW(report::bucket_reducer(10, 9, 5, 1), std::invalid_argument);
  EXPECT_THROW(report::bucket_reducer(0, 9, 0, 1), std::invalid_argument);
  report::bucket_reducer reducer(0, 9, 5, 2);
  EXPECT_THROW(reducer.add(-1, 0, 1), std::out_of_range);
  EXPECT_THROW(reducer.add(10, 0, 1), std::out_of_range);
  EXPECT_THROW(reducer.add(5, 2, 1), std::out_of_range);
}

}  // namespace
