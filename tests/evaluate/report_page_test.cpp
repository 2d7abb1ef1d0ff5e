// What the skill page draws of a station: the scatter's pairs (all of them up
// to 5,000, else an even choice that keeps every storm peak's pair), the
// percentiles of its Q–Q plot, and series reduced for drawing.
#include "evaluate/report_page.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

using evaluate::page_sample;
using evaluate::page_scatter_pairs;

std::vector<std::int64_t> hourly(std::size_t n) {
  std::vector<std::int64_t> times(n);
  for (std::size_t i = 0; i < n; ++i) times[i] = static_cast<std::int64_t>(i) * 3600;
  return times;
}

evaluate::storm_peak peak_at(std::int64_t time) {
  evaluate::storm_peak p;
  p.obs_time = time;
  return p;
}

TEST(report_page, draws_every_pair_up_to_the_limit) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, page_scatter_pairs}) {
    const std::vector<std::size_t> chosen = page_sample(hourly(n), {});
    std::vector<std::size_t> all(n);
    std::iota(all.begin(), all.end(), std::size_t{0});
    EXPECT_EQ(chosen, all) << n;
  }
}

TEST(report_page, samples_evenly_and_keeps_the_storm_peaks) {
  // 12,000 pairs: the evenly spaced choice would take every 2.4th; the peaks
  // at pairs 1 and 11,999 (not on that grid) and at a time with no pair are
  // kept or passed over.
  const std::vector<std::int64_t> times = hourly(12000);
  const std::vector<evaluate::storm_peak> peaks = {peak_at(11999 * 3600), peak_at(1 * 3600),
                                                   peak_at(5 * 3600 + 60)};
  const std::vector<std::size_t> chosen = page_sample(times, peaks);
  EXPECT_EQ(chosen.size(), page_scatter_pairs);
  EXPECT_TRUE(std::is_sorted(chosen.begin(), chosen.end()));
  EXPECT_EQ(std::adjacent_find(chosen.begin(), chosen.end()), chosen.end());
  EXPECT_EQ(chosen.front(), 0u);
  EXPECT_TRUE(std::binary_search(chosen.begin(), chosen.end(), 1u));
  EXPECT_EQ(chosen.back(), 11999u);
  // The same every run, and evenly spread: no step between chosen pairs
  // longer than 3.
  EXPECT_EQ(page_sample(times, peaks), chosen);
  for (std::size_t i = 1; i < chosen.size(); ++i) EXPECT_LE(chosen[i] - chosen[i - 1], 3u) << i;
}

TEST(report_page, percentiles_one_to_ninety_nine_as_numpy) {
  // numpy.percentile(range(11), [1, 50, 99]) = 0.1, 5, 9.9; order does not matter.
  const std::vector<double> values = {10, 0, 9, 1, 8, 2, 7, 3, 6, 4, 5};
  const std::vector<double> q = evaluate::page_quantiles(values);
  ASSERT_EQ(q.size(), 99u);
  EXPECT_NEAR(q[0], 0.1, 1e-12);
  EXPECT_NEAR(q[49], 5, 1e-12);
  EXPECT_NEAR(q[98], 9.9, 1e-12);
  EXPECT_EQ(evaluate::page_quantiles(std::vector<double>{2.5}), std::vector<double>(99, 2.5));
  EXPECT_TRUE(evaluate::page_quantiles({}).empty());
}

TEST(report_page, reduces_a_long_series_to_about_two_thousand_points) {
  std::vector<imeds::sample> samples;
  for (std::int64_t i = 0; i < 100000; ++i)
    samples.push_back({i * 600, std::sin(static_cast<double>(i) / 50)});
  const evaluate::page_series drawn = evaluate::reduce_for_page(samples);
  EXPECT_LE(drawn.minutes.size(), 2 * evaluate::page_buckets);
  EXPECT_GT(drawn.minutes.size(), evaluate::page_buckets);
  EXPECT_EQ(drawn.minutes.front(), 0);
  EXPECT_EQ(drawn.minutes.back(), 99999 * 10);
  EXPECT_EQ(drawn.values.size(), drawn.minutes.size());
  EXPECT_TRUE(evaluate::reduce_for_page({}).minutes.empty());
}

}  // namespace
