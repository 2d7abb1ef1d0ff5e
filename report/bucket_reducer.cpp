// report/bucket_reducer.cpp
#include "report/bucket_reducer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace report {

// Rejects bad arguments before any storage is sized, so a thrown constructor leaves nothing
// behind.
bucket_reducer::bucket_reducer(std::int64_t first, std::int64_t last, std::size_t buckets,
                               std::size_t series)
    : first_(first), last_(last), bucket_count_(buckets), series_count_(series) {
  if (last < first || buckets == 0)
    throw std::invalid_argument("bucket_reducer: needs first <= last and at least one bucket");
  // More buckets than minutes would leave most of them empty for ever.
  const auto span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) + 1;
  // Caps the bucket count at the number of minutes: first 0, last 9 and 100 buckets give 10
  // buckets of one minute each. The span wraps to 0 only for the full int64 range, and then the
  // count is kept.
  if (span != 0 && span < bucket_count_) bucket_count_ = static_cast<std::size_t>(span);
  times_.resize(bucket_count_);
  // Extremes are laid out bucket-major, so bucket b, series s is at b * series_count_ + s.
  extremes_.resize(bucket_count_ * series_count_);
}

void bucket_reducer::add(std::int64_t time, std::size_t series, double value) {
  if (time < first_ || time > last_ || series >= series_count_)
    throw std::out_of_range("bucket_reducer: a time outside the span or a series past the count");
  // The range check runs first, so a bad time still throws. A non-finite value leaves the bucket's
  // times untouched, so a bucket holding only NaN stays empty.
  if (!std::isfinite(value)) return;
  // The bucket is floor((time - first) * buckets / span), in 128 bits so
  // that no span of int64 minutes overflows.
  const auto offset = static_cast<unsigned __int128>(static_cast<std::uint64_t>(time) -
                                                     static_cast<std::uint64_t>(first_));
  const auto span = static_cast<unsigned __int128>(static_cast<std::uint64_t>(last_) -
                                                   static_cast<std::uint64_t>(first_)) +
                    1;
  // Example: first 0, last 99 (span 100) and 10 buckets put time 57 in bucket 57*10/100 = 5. Time
  // last gives (span-1)*buckets/span, which is always below the bucket count.
  const auto b = static_cast<std::size_t>(offset * bucket_count_ / span);

  bucket_times& t = times_[b];
  if (!t.any) {
    t = {time, time, true};
  } else {
    t.earliest = std::min(t.earliest, time);
    t.latest = std::max(t.latest, time);
  }
  extreme& e = extremes_[b * series_count_ + series];
  if (!e.any) {
    e = {value, value, time, time, true};
    return;
  }
  // Of equal values, the earliest one stands for them.
  if (value < e.min || (value == e.min && time < e.min_time)) {
    e.min = value;
    e.min_time = time;
  }
  if (value > e.max || (value == e.max && time < e.max_time)) {
    e.max = value;
    e.max_time = time;
  }
}

reduced_series bucket_reducer::result() const {
  constexpr double nothing = std::numeric_limits<double>::quiet_NaN();
  reduced_series out;
  out.values.resize(series_count_);

  // The usual step: the median of the times from one bucket's last value to
  // the next occupied bucket's first.
  // Distances are unsigned: a span of int64 minutes does not fit in int64.
  const auto distance = [](std::int64_t from, std::int64_t to) {
    return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
  };
  std::vector<std::uint64_t> steps;
  // bucket_count_ marks that no occupied bucket has been seen yet.
  std::size_t previous = bucket_count_;
  for (std::size_t b = 0; b < bucket_count_; ++b) {
    if (!times_[b].any) continue;
    if (previous != bucket_count_)
      steps.push_back(distance(times_[previous].latest, times_[b].earliest));
    previous = b;
  }
  std::uint64_t usual_step = 0;
  if (!steps.empty()) {
    // Takes index size/2, so an even count uses the upper of the two middle steps: steps {1, 5, 9,
    // 10} give 9.
    auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    usual_step = *middle;
  }

  const auto add_row = [&](std::int64_t time) {
    out.times.push_back(time);
    for (auto& v : out.values) v.push_back(nothing);
  };
  previous = bucket_count_;
  for (std::size_t b = 0; b < bucket_count_; ++b) {
    const bucket_times& t = times_[b];
    if (!t.any) continue;
    // A break row is considered only across at least one empty bucket; adjacent occupied buckets
    // are always joined.
    if (previous != bucket_count_ && b > previous + 1) {
      const std::int64_t from = times_[previous].latest;
      const std::uint64_t d = distance(from, t.earliest);
      const bool too_far = gap_ > 0 && d > static_cast<std::uint64_t>(gap_);
      // This is d > 2 * usual_step written without overflow. With a usual step of 10, a distance
      // of 25 gives 15 > 10, so a NaN row is placed at from + 12.
      if ((d > usual_step && d - usual_step > usual_step) || too_far)
        add_row(static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + d / 2));
    }
    previous = b;

    const extreme* e = &extremes_[b * series_count_];
    // A single row is enough only when the bucket has one time and every series present has min ==
    // max.
    bool one_row = t.earliest == t.latest;
    for (std::size_t s = 0; s < series_count_ && one_row; ++s)
      if (e[s].any && e[s].min != e[s].max) one_row = false;
    // The index is taken before add_row so that row and row + 1 are this bucket's rows.
    const std::size_t row = out.times.size();
    add_row(t.earliest);
    if (!one_row) add_row(t.latest);
    for (std::size_t s = 0; s < series_count_; ++s) {
      if (!e[s].any) continue;
      if (one_row) {
        out.values[s][row] = e[s].min;
      } else {
        // The two values are written in the order they occurred, so the line passes through both
        // extremes in time order.
        const bool min_first = e[s].min_time <= e[s].max_time;
        out.values[s][row] = min_first ? e[s].min : e[s].max;
        out.values[s][row + 1] = min_first ? e[s].max : e[s].min;
      }
    }
  }
  return out;
}

}  // namespace report
