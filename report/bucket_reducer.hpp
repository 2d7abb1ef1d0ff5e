// report/bucket_reducer.hpp
//
// Reduces time series for drawing, so that a chart's size depends on its
// width, not on its records: the span [first, last] is cut into `buckets`
// equal buckets, and of each series only the minimum and the maximum of each
// bucket are kept (a spike always survives). All series share one time array.
//
// The result has, per bucket that holds any value, two rows: the bucket's
// earliest and latest time with a value (one row when that is a single time
// and no series has two values there). A series' two values are its minimum
// and maximum in the bucket, in the order they came in time; a series with
// nothing in a bucket is NaN in both rows, so a gap stays a gap. A stretch of
// buckets with no value of any series becomes one row of NaN (the charts do
// not join a line across it) when it is longer than twice the usual step
// between the values (the median time between the last value of a bucket and
// the first of the next one): so a series sampled more coarsely than the
// buckets are wide still draws as one line.
//
// Times are minutes (any origin). Memory is a few words per bucket and
// series, whatever the number of values added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace report {

struct reduced_series {
  std::vector<std::int64_t> times;          // ascending
  std::vector<std::vector<double>> values;  // per series, one per time; NaN: nothing
};

class bucket_reducer {
 public:
  // Requires first <= last, buckets >= 1; throws std::invalid_argument otherwise.
  bucket_reducer(std::int64_t first, std::int64_t last, std::size_t buckets, std::size_t series);

  // Adds one value, in any order. A time outside [first, last] or a series
  // past the count throws std::out_of_range; a value that is not finite is
  // no value and is passed over.
  void add(std::int64_t time, std::size_t series, double value);

  // Also breaks the line wherever two values further apart than `minutes`
  // meet across empty buckets, whatever the usual step (0: never).
  void break_lines_beyond(std::int64_t minutes) { gap_ = minutes; }

  reduced_series result() const;

 private:
  struct extreme {
    double min = 0, max = 0;
    std::int64_t min_time = 0, max_time = 0;
    bool any = false;
  };
  struct bucket_times {
    std::int64_t earliest = 0, latest = 0;
    bool any = false;
  };

  std::int64_t first_, last_;
  std::int64_t gap_ = 0;
  std::size_t bucket_count_, series_count_;
  std::vector<bucket_times> times_;  // per bucket
  std::vector<extreme> extremes_;    // per bucket, then per series
};

}  // namespace report
