// evaluate/statistics.hpp
//
// Scoring: what a set of pairs (o observed, m model) gives. Sums go through
// two passes over the pairs (the means first, then deviations from them),
// each sum compensated, so that 10^7 pairs lose no accuracy. A statistic
// whose formula would divide by zero is empty (std::nullopt), never NaN or
// infinity. Standard deviations have the divisor n.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace evaluate {

// The pairs of a group (a station's month, a station, the pool) as chunks:
// obs[i] pairs with model[i].
struct pair_chunk {
  std::span<const double> obs;
  std::span<const double> model;
};

// The sums every scalar statistic is made from.
struct pair_moments {
  std::size_t n = 0;
  double obs_mean = 0, model_mean = 0;
  double obs_squares = 0, model_squares = 0, cross = 0;  // Σ(o−ō)², Σ(m−m̄)², Σ(o−ō)(m−m̄)
  double mean_error = 0;                                 // mean(m − o)
  double error_squares = 0;                              // Σ(m − o)²
  double centred_error_squares = 0;                      // Σ((m − o) − bias)²
  double absolute_error = 0;                             // Σ|m − o|
  double max_absolute_error = 0;                         // max|m − o|
  double absolute_obs = 0;                               // Σ|o|
  double willmott_denominator = 0;                       // Σ(|m − ō| + |o − ō|)²
  bool obs_vary = false, model_vary = false;             // not all equal
};
pair_moments scalar_moments(std::span<const pair_chunk> chunks);

using statistic = std::optional<double>;

// Mean of o: ō = Σo / n. Range (−∞, ∞).
statistic obs_mean(const pair_moments& s);
// Mean of m: m̄ = Σm / n. Range (−∞, ∞).
statistic model_mean(const pair_moments& s);
// Standard deviation of o, divisor n: √(Σ(o − ō)² / n). Range [0, ∞).
statistic obs_std(const pair_moments& s);
// Standard deviation of m, divisor n: √(Σ(m − m̄)² / n). Range [0, ∞).
statistic model_std(const pair_moments& s);
// Bias: mean(m − o). Range (−∞, ∞); best 0.
statistic bias(const pair_moments& s);
// Root-mean-square error: √mean((m − o)²). Range [0, ∞); best 0.
statistic rmse(const pair_moments& s);
// Unbiased RMSE: √mean(((m − o) − bias)²). Range [0, ∞); best 0.
statistic urmse(const pair_moments& s);
// Mean absolute error: mean|m − o|. Range [0, ∞); best 0.
statistic mae(const pair_moments& s);
// Largest absolute error: max|m − o|. Range [0, ∞); best 0.
statistic max_error(const pair_moments& s);
// Scatter index: the unbiased RMSE divided by the mean of the absolute values
// of the observations, urmse / mean|o|. Range [0, ∞); best 0.
statistic si(const pair_moments& s);
// Pearson correlation: Σ(o − ō)(m − m̄) / √(Σ(o − ō)² Σ(m − m̄)²). Range [−1, 1];
// best 1. Empty for n < 2 or when either side does not vary.
statistic cc(const pair_moments& s);
// Slope of the least-squares line m = slope·o + intercept:
// Σ(o − ō)(m − m̄) / Σ(o − ō)². Range (−∞, ∞); best 1.
statistic slope(const pair_moments& s);
// Intercept of that line: m̄ − slope·ō. Range (−∞, ∞); best 0.
statistic intercept(const pair_moments& s);
// Nash–Sutcliffe efficiency: 1 − Σ(m − o)² / Σ(o − ō)². Range (−∞, 1]; best 1.
statistic nse(const pair_moments& s);
// Willmott's index of agreement: 1 − Σ(m − o)² / Σ(|m − ō| + |o − ō|)².
// Range [0, 1]; best 1.
statistic willmott(const pair_moments& s);

// Residuals of an angle in degrees, r = m − o wrapped into (−180, 180].
double wrap_degrees(double difference);

struct direction_moments {
  std::size_t n = 0;
  double mean_sine = 0, mean_cosine = 0;  // of r
  double squares = 0;                     // Σr²
  double absolute = 0;                    // Σ|r|
  double max_absolute = 0;                // max|r|
};
direction_moments circular_moments(std::span<const pair_chunk> chunks);

// Circular bias: the mean direction of r, atan2(mean sin r, mean cos r) in
// degrees. Range (−180, 180]; best 0. Empty when the mean vector is zero.
statistic direction_bias(const direction_moments& s);
// √mean(r²). Range [0, 180]; best 0.
statistic direction_rmse(const direction_moments& s);
// mean|r|. Range [0, 180]; best 0.
statistic direction_mae(const direction_moments& s);
// max|r|. Range [0, 180]; best 0.
statistic direction_max_error(const direction_moments& s);

// The percentiles the tables give: 50, 90, 95, 99.
inline constexpr std::array<double, 4> table_percentiles = {50, 90, 95, 99};

// Percentiles by linear interpolation between order statistics (numpy's
// default): h = (n − 1)·p/100, x[⌊h⌋] + (h − ⌊h⌋)(x[⌊h⌋+1] − x[⌊h⌋]) over the
// values in order. Empty when there are no values.
//   percentile_in_place, percentiles_in_place: of values that may be
//     reordered (selection, no sort);
//   percentiles_of_runs: of several runs taken together, left as they are
//     (a radix selection over the runs, a few passes, no copy).
//   percentiles_of_sorted: of values already in ascending order.
statistic percentile_in_place(std::span<double> values, double p);
std::array<statistic, 4> percentiles_in_place(std::span<double> values);
std::array<statistic, 4> percentiles_of_runs(std::span<const std::span<const double>> runs);
std::array<statistic, 4> percentiles_of_sorted(std::span<const double> sorted);
// Those of consecutive groups of the runs (the pool's months: `group_starts`
// holds each one's first run) and of all the runs together, in two passes
// over the values: the groups' counts by their top bits add up to the whole's,
// and one more pass copies the values near every rank, a group's and the
// whole's at once. Where those are too many to copy (more than an eighth),
// percentiles_of_runs refines instead.
void percentiles_of_groups(std::span<const std::span<const double>> runs,
                           std::span<const std::size_t> group_starts,
                           std::vector<std::array<statistic, 4>>& groups,
                           std::array<statistic, 4>& all);

// A group's values in ascending order, and those of the consecutive runs it is
// made of (a station's months), each run in ascending order too, so that every
// percentile of the group and of its runs is read off, not selected. Made by
// one radix sort over the values' bits (it keeps equal keys in their order),
// then one pass that brings each run's values together. The room is kept from
// one call to the next.
struct sorted_values {
  std::vector<double> all;     // every value
  std::vector<double> by_run;  // run after run, in the values' positions
  struct entry {
    std::uint64_t key;
    std::uint32_t run;
  };
  std::vector<entry> entries, spare;
};
// `run_starts`: the first value of each run, ascending, the first one 0.
void sort_values(std::span<const double> values, std::span<const std::size_t> run_starts,
                 sorted_values& out);

}  // namespace evaluate
