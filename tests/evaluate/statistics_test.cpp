// Scoring: small tables worked out by hand, the direction wrap, zero
// variance and n = 1, and a randomized check against a plain reference.
#include "evaluate/statistics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace {

using evaluate::pair_chunk;
using evaluate::statistic;

constexpr std::optional<double> none = std::nullopt;

struct scalar_row {
  statistic obs_mean, model_mean, obs_std, model_std, bias, rmse, urmse, mae, max_error, si, cc,
      slope, intercept, nse, willmott;
};

scalar_row scalar_scores(const std::vector<double>& o, const std::vector<double>& m) {
  const pair_chunk chunk{o, m};
  const evaluate::pair_moments s = evaluate::scalar_moments(std::span(&chunk, 1));
  return {evaluate::obs_mean(s),  evaluate::model_mean(s), evaluate::obs_std(s),
          evaluate::model_std(s), evaluate::bias(s),       evaluate::rmse(s),
          evaluate::urmse(s),     evaluate::mae(s),        evaluate::max_error(s),
          evaluate::si(s),        evaluate::cc(s),         evaluate::slope(s),
          evaluate::intercept(s), evaluate::nse(s),        evaluate::willmott(s)};
}

void expect_near(const statistic& got, const statistic& want, const char* name) {
  SCOPED_TRACE(name);
  ASSERT_EQ(got.has_value(), want.has_value());
  if (want) {
    EXPECT_NEAR(*got, *want, 1e-12 * std::max(1.0, std::fabs(*want)));
  }
}

TEST(statistics, scalar_scores_worked_by_hand) {
  struct test_case {
    const char* name;
    std::vector<double> o, m;
    scalar_row want;
  };
  const double third = 1.0 / 3;
  const test_case cases[] = {
      // d = m − o = (1, 0, 1); o − ō = (−1, 0, 1); m − m̄ = (−2/3, −2/3, 4/3);
      // |m − ō| + |o − ō| = (1, 0, 3).
      {"three pairs",
       {1, 2, 3},
       {2, 2, 4},
       {2, 8 * third, std::sqrt(2 * third), std::sqrt(8.0 / 9), 2 * third, std::sqrt(2 * third),
        std::sqrt(2.0 / 9), 2 * third, 1, std::sqrt(2.0 / 9) / 2, std::sqrt(3.0) / 2, 1, 2 * third,
        0, 1 - 2.0 / 10}},
      // One pair: no spread on either side; Willmott's denominator is (1 + 0)².
      {"n = 1", {2}, {3}, {2, 3, 0, 0, 1, 1, 0, 1, 1, 0, none, none, none, none, 0}},
      // Observations that do not vary: no correlation, line or NSE; d = (0, 1, 2).
      {"observations all equal",
       {1, 1, 1},
       {1, 2, 3},
       {1, 2, 0, std::sqrt(2 * third), 1, std::sqrt(5 * third), std::sqrt(2 * third), 1, 2,
        std::sqrt(2 * third), none, none, none, none, 0}},
      // A model that does not vary: no correlation, but a line of slope 0;
      // |m − ō| + |o − ō| = (1, 1).
      {"model all equal", {1, 3}, {2, 2}, {2, 2, 1, 0, 0, 1, 1, 1, 1, 0.5, none, 0, 2, 0, 0}},
      // All zero: the scatter index and Willmott's index divide by zero.
      {"all zero", {0, 0}, {0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, none, none, none, none, none, none}},
      {"no pairs",
       {},
       {},
       {none, none, none, none, none, none, none, none, none, none, none, none, none, none, none}},
      // Perfect, anticorrelated: m = −o.
      {"m = −o", {-1, 1}, {1, -1}, {0, 0, 1, 1, 0, 2, 2, 2, 2, 2, -1, -1, 0, -3, 1 - 8.0 / 8}},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    const scalar_row got = scalar_scores(c.o, c.m);
    expect_near(got.obs_mean, c.want.obs_mean, "obs_mean");
    expect_near(got.model_mean, c.want.model_mean, "model_mean");
    expect_near(got.obs_std, c.want.obs_std, "obs_std");
    expect_near(got.model_std, c.want.model_std, "model_std");
    expect_near(got.bias, c.want.bias, "bias");
    expect_near(got.rmse, c.want.rmse, "rmse");
    expect_near(got.urmse, c.want.urmse, "urmse");
    expect_near(got.mae, c.want.mae, "mae");
    expect_near(got.max_error, c.want.max_error, "max_error");
    expect_near(got.si, c.want.si, "si");
    expect_near(got.cc, c.want.cc, "cc");
    expect_near(got.slope, c.want.slope, "slope");
    expect_near(got.intercept, c.want.intercept, "intercept");
    expect_near(got.nse, c.want.nse, "nse");
    expect_near(got.willmott, c.want.willmott, "willmott");
  }
}

TEST(statistics, wraps_direction_residuals_into_half_open_interval) {
  struct test_case {
    double difference, wrapped;
  };
  const test_case cases[] = {
      {0, 0},     {180, 180},  {-180, 180},   {190, -170}, {-190, 170},
      {540, 180}, {-540, 180}, {359.5, -0.5}, {-360, 0},   {720.25, 0.25},
  };
  for (const test_case& c : cases)
    EXPECT_EQ(evaluate::wrap_degrees(c.difference), c.wrapped) << c.difference;
}

TEST(statistics, direction_scores_worked_by_hand) {
  struct test_case {
    const char* name;
    std::vector<double> o, m;
    statistic bias, rmse, mae, max_error;
  };
  const test_case cases[] = {
      // Across north both ways: residuals +20 and −20, a mean direction of 0.
      {"across north", {350, 10}, {10, 350}, 0, 20, 20, 20},
      // 190 against 170 is −340, wrapped to 20.
      {"wrap of a large difference", {170}, {-170}, 20, 20, 20, 20},
      // Residuals of 170 and −170: their mean direction is 180, not 0.
      {"mean across the back", {0, 0}, {170, 190}, 180, 170, 170, 170},
      {"opposite", {180}, {0}, 180, 180, 180, 180},
      // Residuals 10, 20, 30: circular mean 20.
      {"three", {0, 0, 0}, {10, 20, 30}, 20, std::sqrt(1400.0 / 3), 20, 30},
      // Residuals 90 and −90 cancel: no mean direction.
      {"no mean direction", {0, 0}, {90, 270}, none, 90, 90, 90},
      {"no pairs", {}, {}, none, none, none, none},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    const pair_chunk chunk{c.o, c.m};
    const evaluate::direction_moments s = evaluate::circular_moments(std::span(&chunk, 1));
    if (c.bias && std::fabs(*c.bias) == 180) {
      ASSERT_TRUE(evaluate::direction_bias(s).has_value());
      EXPECT_NEAR(std::fabs(*evaluate::direction_bias(s)), 180, 1e-9);
    } else if (std::string_view(c.name) == "no mean direction") {
      // sin 90 + sin −90 is 0 exactly, cos 90 + cos −90 is not quite.
      ASSERT_TRUE(!evaluate::direction_bias(s) || std::fabs(s.mean_cosine) < 1e-15);
    } else {
      expect_near(evaluate::direction_bias(s), c.bias, "bias");
    }
    expect_near(evaluate::direction_rmse(s), c.rmse, "rmse");
    expect_near(evaluate::direction_mae(s), c.mae, "mae");
    expect_near(evaluate::direction_max_error(s), c.max_error, "max_error");
  }
}

TEST(statistics, percentiles_interpolate_between_order_statistics) {
  struct test_case {
    std::vector<double> values;
    std::array<statistic, 4> want;  // 50, 90, 95, 99
  };
  const test_case cases[] = {
      {{1, 2, 3}, {2, 2.8, 2.9, 2.98}},       {{2, 2, 4}, {2, 3.6, 3.8, 3.96}}, {{5}, {5, 5, 5, 5}},
      {{1, 2, 3, 4}, {2.5, 3.7, 3.85, 3.97}}, {{}, {none, none, none, none}},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.values.size());
    // In reverse order: selection, not an order already there.
    std::vector<double> values(c.values.rbegin(), c.values.rend());
    const auto in_place = evaluate::percentiles_in_place(values);
    for (std::size_t k = 0; k < 4; ++k) {
      expect_near(in_place[k], c.want[k], "in place");
      std::vector<double> again(c.values.rbegin(), c.values.rend());
      expect_near(evaluate::percentile_in_place(again, evaluate::table_percentiles[k]), c.want[k],
                  "one percentile");
    }
    // The same values split into runs.
    std::vector<std::vector<double>> parts(3);
    for (std::size_t i = 0; i < c.values.size(); ++i) parts[(i * 7) % 3].push_back(c.values[i]);
    std::vector<std::span<const double>> runs(parts.begin(), parts.end());
    const auto got = evaluate::percentiles_of_runs(runs);
    for (std::size_t k = 0; k < 4; ++k) expect_near(got[k], c.want[k], "runs");
  }
}

// The sorted and grouped ways give exactly what selection on copies gives:
// each set split into groups of runs (a station's months, the pool's), with
// signs, both zeros, many ties, an empty group, and a group so much of one
// value that its values near a rank are too many to copy.
TEST(statistics, sorted_and_grouped_percentiles_are_those_selected_from_copies) {
  std::mt19937_64 random(2024);
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  struct test_case {
    const char* name;
    std::vector<std::vector<double>> groups;
  };
  std::vector<double> spread, ties, equal(600'000, 1.75), zeros;
  for (int i = 0; i < 50'000; ++i) spread.push_back(wide(random) * (i % 3 == 0 ? 1e-9 : 1));
  for (int i = 0; i < 20'000; ++i) ties.push_back(static_cast<double>(random() % 16) * 0.25 - 1);
  for (int i = 0; i < 1'000; ++i) zeros.push_back(i % 2 ? 0.0 : -0.0);
  const test_case cases[] = {
      {"spread and ties", {spread, ties, {}, {3.5}}},
      {"both zeros", {zeros, {-1, 1}}},
      {"one value mostly", {equal, spread}},
      {"nothing", {{}}},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each group cut into runs of up to 7,000 values.
    std::vector<std::span<const double>> runs;
    std::vector<std::size_t> group_starts;
    std::vector<double> all;
    for (const std::vector<double>& group : c.groups) {
      group_starts.push_back(runs.size());
      for (std::size_t at = 0; at < group.size(); at += 7'000)
        runs.push_back(
            std::span(group).subspan(at, std::min<std::size_t>(7'000, group.size() - at)));
      all.insert(all.end(), group.begin(), group.end());
    }
    std::vector<std::array<statistic, 4>> groups;
    std::array<statistic, 4> whole;
    evaluate::percentiles_of_groups(runs, group_starts, groups, whole);
    ASSERT_EQ(groups.size(), c.groups.size());
    for (std::size_t g = 0; g < c.groups.size(); ++g) {
      std::vector<double> copy = c.groups[g];
      EXPECT_EQ(groups[g], evaluate::percentiles_in_place(copy)) << "group " << g;
    }
    std::vector<double> copy = all;
    const std::array<statistic, 4> want = evaluate::percentiles_in_place(copy);
    EXPECT_EQ(whole, want);

    // The groups as a station's months: one sort, every value in order, each
    // month's in order too.
    std::vector<std::size_t> month_starts;
    for (std::size_t g = 0, first = 0; g < c.groups.size(); first += c.groups[g++].size())
      month_starts.push_back(first);
    evaluate::sorted_values sorted;
    evaluate::sort_values(all, month_starts, sorted);
    copy = all;
    std::sort(copy.begin(), copy.end());
    EXPECT_EQ(sorted.all, copy);
    EXPECT_EQ(evaluate::percentiles_of_sorted(sorted.all), want);
    for (std::size_t g = 0; g < c.groups.size(); ++g) {
      std::vector<double> month = c.groups[g];
      std::sort(month.begin(), month.end());
      EXPECT_TRUE(std::equal(month.begin(), month.end(),
                             sorted.by_run.begin() + static_cast<std::ptrdiff_t>(month_starts[g])))
          << "month " << g;
    }
  }
}

// A plain two-pass reference in double precision, straight from the
// definitions; the scored values must agree with it to 1e-9 of the larger of
// the value and the observations' spread.
TEST(statistics, agree_with_a_plain_reference_on_random_pairs) {
  std::mt19937_64 random(12345);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::size_t n = round < 3 ? 1000 + 997 * static_cast<std::size_t>(round) : 200000;
    const double offset = round % 2 ? 1e4 : 0;  // large means, small spread
    std::normal_distribution<double> noise(0, 1);
    std::vector<double> o(n), m(n);
    for (std::size_t i = 0; i < n; ++i) {
      o[i] = offset + 2 + noise(random);
      m[i] = offset + 0.3 + 0.9 * o[i] - 0.9 * offset + 0.5 * noise(random);
    }
    const double dn = static_cast<double>(n);
    double so = 0, sm = 0;
    for (std::size_t i = 0; i < n; ++i) so += o[i], sm += m[i];
    const double mo = so / dn, mm = sm / dn;
    double soo = 0, smm = 0, som = 0, sd = 0, sdd = 0, sad = 0, smax = 0, sao = 0, sw = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double d = m[i] - o[i];
      soo += (o[i] - mo) * (o[i] - mo);
      smm += (m[i] - mm) * (m[i] - mm);
      som += (o[i] - mo) * (m[i] - mm);
      sd += d;
      sdd += d * d;
      sad += std::fabs(d);
      smax = std::max(smax, std::fabs(d));
      sao += std::fabs(o[i]);
      const double w = std::fabs(m[i] - mo) + std::fabs(o[i] - mo);
      sw += w * w;
    }
    const double b = sd / dn;
    double scc = 0;
    for (std::size_t i = 0; i < n; ++i) scc += (m[i] - o[i] - b) * (m[i] - o[i] - b);
    const double obs_spread = std::sqrt(soo / dn);
    const scalar_row want{mo,
                          mm,
                          obs_spread,
                          std::sqrt(smm / dn),
                          b,
                          std::sqrt(sdd / dn),
                          std::sqrt(scc / dn),
                          sad / dn,
                          smax,
                          std::sqrt(scc / dn) / (sao / dn),
                          som / std::sqrt(soo * smm),
                          som / soo,
                          mm - som / soo * mo,
                          1 - sdd / soo,
                          1 - sdd / sw};

    // Scored in chunks of uneven sizes, as the pool holds them.
    std::vector<pair_chunk> chunks;
    for (std::size_t at = 0; at < n;) {
      const std::size_t size = std::min(n - at, 1 + (at * 31 + 17) % 5000);
      chunks.push_back({std::span(o).subspan(at, size), std::span(m).subspan(at, size)});
      at += size;
    }
    const evaluate::pair_moments s = evaluate::scalar_moments(chunks);
    const scalar_row got{evaluate::obs_mean(s),  evaluate::model_mean(s), evaluate::obs_std(s),
                         evaluate::model_std(s), evaluate::bias(s),       evaluate::rmse(s),
                         evaluate::urmse(s),     evaluate::mae(s),        evaluate::max_error(s),
                         evaluate::si(s),        evaluate::cc(s),         evaluate::slope(s),
                         evaluate::intercept(s), evaluate::nse(s),        evaluate::willmott(s)};
    const statistic scalar_row::*members[] = {
        &scalar_row::obs_mean,  &scalar_row::model_mean, &scalar_row::obs_std,
        &scalar_row::model_std, &scalar_row::bias,       &scalar_row::rmse,
        &scalar_row::urmse,     &scalar_row::mae,        &scalar_row::max_error,
        &scalar_row::si,        &scalar_row::cc,         &scalar_row::slope,
        &scalar_row::intercept, &scalar_row::nse,        &scalar_row::willmott};
    for (std::size_t k = 0; k < std::size(members); ++k) {
      const double a = *(want.*members[k]), g = *(got.*members[k]);
      EXPECT_LE(std::fabs(a - g), 1e-9 * std::max(std::fabs(a), obs_spread)) << "column " << k;
    }

    // Percentiles of the chunks taken together, and of a copy reordered,
    // against a sort of all.
    std::vector<std::span<const double>> runs;
    for (const pair_chunk& chunk : chunks) runs.push_back(chunk.obs);
    std::vector<double> all = o;
    std::sort(all.begin(), all.end());
    const auto got_percentiles = evaluate::percentiles_of_runs(runs);
    std::vector<double> copy = o;
    EXPECT_EQ(evaluate::percentiles_in_place(copy), got_percentiles);
    for (std::size_t k = 0; k < 4; ++k) {
      const double p = evaluate::table_percentiles[k] / 100 * (dn - 1);
      const auto low = static_cast<std::size_t>(p);
      const double want_p = all[low] + (p - static_cast<double>(low)) * (all[low + 1] - all[low]);
      EXPECT_LE(std::fabs(*got_percentiles[k] - want_p),
                1e-9 * std::max(std::fabs(want_p), obs_spread));
    }
  }
}

// Sums that a naive loop rounds away: 10^7 pairs of a large mean and a
// spread of 0.1, whose exact statistics are known.
TEST(statistics, lose_nothing_over_ten_million_pairs) {
  const std::size_t n = 10'000'000;
  std::vector<double> o(n), m(n);
  for (std::size_t i = 0; i < n; ++i) {
    o[i] = 1e6 + (i % 2 ? 0.1 : -0.1);        // mean 1e6, std 0.1
    m[i] = o[i] + (i % 4 < 2 ? 0.25 : 0.75);  // bias 0.5, urmse 0.25
  }
  const pair_chunk chunk{o, m};
  const evaluate::pair_moments s = evaluate::scalar_moments(std::span(&chunk, 1));
  EXPECT_NEAR(*evaluate::obs_mean(s), 1e6, 1e-9 * 1e6 * 1e-3);
  EXPECT_NEAR(*evaluate::obs_std(s), 0.1, 1e-9);
  EXPECT_NEAR(*evaluate::bias(s), 0.5, 1e-9);
  EXPECT_NEAR(*evaluate::urmse(s), 0.25, 1e-9);
  EXPECT_NEAR(*evaluate::rmse(s), std::sqrt(0.25 * 0.25 + 0.5 * 0.5), 1e-9);
}

}  // namespace
