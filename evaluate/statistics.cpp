#include "evaluate/statistics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace evaluate {

namespace {

// Neumaier's compensated sum: the rounding error of each addition is kept
// and added back at the end.
class compensated_sum {
 public:
  void add(double x) {
    const double t = sum_ + x;
    if (std::fabs(sum_) >= std::fabs(x))
      error_ += (sum_ - t) + x;
    else
      error_ += (x - t) + sum_;
    sum_ = t;
  }
  double value() const { return sum_ + error_; }

 private:
  double sum_ = 0;
  double error_ = 0;
};

constexpr double degrees_per_radian = 180.0 / std::numbers::pi;

}  // namespace

// Sums run in blocks of a few hundred pairs in plain doubles (an error of at
// most a few hundred roundings of the block's terms) and the blocks' sums
// are added with compensation, so that the loops stay simple and fast.
constexpr std::size_t sum_block = 256;

pair_moments scalar_moments(std::span<const pair_chunk> chunks) {
  pair_moments s;
  compensated_sum obs_sum, model_sum, error_sum;
  double obs_low = 0, obs_high = 0, model_low = 0, model_high = 0;
  for (const pair_chunk& chunk : chunks) {
    if (!chunk.obs.empty() && s.n == 0) {
      obs_low = obs_high = chunk.obs[0];
      model_low = model_high = chunk.model[0];
    }
    for (std::size_t at = 0; at < chunk.obs.size(); at += sum_block) {
      const std::size_t stop = std::min(chunk.obs.size(), at + sum_block);
      double so = 0, sm = 0, se = 0;
      for (std::size_t i = at; i < stop; ++i) {
        const double o = chunk.obs[i], m = chunk.model[i];
        obs_low = std::min(obs_low, o);
        obs_high = std::max(obs_high, o);
        model_low = std::min(model_low, m);
        model_high = std::max(model_high, m);
        so += o;
        sm += m;
        se += m - o;
      }
      obs_sum.add(so);
      model_sum.add(sm);
      error_sum.add(se);
    }
    s.n += chunk.obs.size();
  }
  if (s.n == 0) return s;
  const double n = static_cast<double>(s.n);
  s.obs_mean = obs_sum.value() / n;
  s.model_mean = model_sum.value() / n;
  s.mean_error = error_sum.value() / n;
  s.obs_vary = obs_low != obs_high;
  s.model_vary = model_low != model_high;

  compensated_sum obs_squares, model_squares, cross, error_squares, centred, absolute_error,
      absolute_obs, willmott_denominator;
  for (const pair_chunk& chunk : chunks) {
    for (std::size_t at = 0; at < chunk.obs.size(); at += sum_block) {
      const std::size_t stop = std::min(chunk.obs.size(), at + sum_block);
      double soo = 0, smm = 0, som = 0, see = 0, scc = 0, sae = 0, sao = 0, sww = 0;
      for (std::size_t i = at; i < stop; ++i) {
        const double o = chunk.obs[i], m = chunk.model[i];
        const double od = o - s.obs_mean, md = m - s.model_mean, e = m - o;
        soo += od * od;
        smm += md * md;
        som += od * md;
        see += e * e;
        const double c = e - s.mean_error;
        scc += c * c;
        sae += std::fabs(e);
        s.max_absolute_error = std::max(s.max_absolute_error, std::fabs(e));
        sao += std::fabs(o);
        const double w = std::fabs(m - s.obs_mean) + std::fabs(od);
        sww += w * w;
      }
      obs_squares.add(soo);
      model_squares.add(smm);
      cross.add(som);
      error_squares.add(see);
      centred.add(scc);
      absolute_error.add(sae);
      absolute_obs.add(sao);
      willmott_denominator.add(sww);
    }
  }
  // Values that are all equal have no spread, whatever the rounding of their mean.
  s.obs_squares = s.obs_vary ? obs_squares.value() : 0;
  s.model_squares = s.model_vary ? model_squares.value() : 0;
  s.cross = s.obs_vary && s.model_vary ? cross.value() : 0;
  s.error_squares = error_squares.value();
  s.centred_error_squares = centred.value();
  s.absolute_error = absolute_error.value();
  s.absolute_obs = absolute_obs.value();
  s.willmott_denominator = willmott_denominator.value();
  return s;
}

namespace {
double count(const pair_moments& s) { return static_cast<double>(s.n); }
}  // namespace

statistic obs_mean(const pair_moments& s) {
  if (s.n == 0) return {};
  return s.obs_mean;
}

statistic model_mean(const pair_moments& s) {
  if (s.n == 0) return {};
  return s.model_mean;
}

statistic obs_std(const pair_moments& s) {
  if (s.n == 0) return {};
  return std::sqrt(s.obs_squares / count(s));
}

statistic model_std(const pair_moments& s) {
  if (s.n == 0) return {};
  return std::sqrt(s.model_squares / count(s));
}

statistic bias(const pair_moments& s) {
  if (s.n == 0) return {};
  return s.mean_error;
}

statistic rmse(const pair_moments& s) {
  if (s.n == 0) return {};
  return std::sqrt(s.error_squares / count(s));
}

statistic urmse(const pair_moments& s) {
  if (s.n == 0) return {};
  return std::sqrt(s.centred_error_squares / count(s));
}

statistic mae(const pair_moments& s) {
  if (s.n == 0) return {};
  return s.absolute_error / count(s);
}

statistic max_error(const pair_moments& s) {
  if (s.n == 0) return {};
  return s.max_absolute_error;
}

statistic si(const pair_moments& s) {
  if (s.n == 0 || s.absolute_obs == 0) return {};
  return *urmse(s) / (s.absolute_obs / count(s));
}

statistic cc(const pair_moments& s) {
  if (s.n < 2 || !s.obs_vary || !s.model_vary) return {};
  const double r = s.cross / std::sqrt(s.obs_squares * s.model_squares);
  return std::clamp(r, -1.0, 1.0);
}

statistic slope(const pair_moments& s) {
  if (s.n == 0 || !s.obs_vary) return {};
  return s.cross / s.obs_squares;
}

statistic intercept(const pair_moments& s) {
  if (s.n == 0 || !s.obs_vary) return {};
  return s.model_mean - *slope(s) * s.obs_mean;
}

statistic nse(const pair_moments& s) {
  if (s.n == 0 || !s.obs_vary) return {};
  return 1 - s.error_squares / s.obs_squares;
}

statistic willmott(const pair_moments& s) {
  if (s.n == 0 || s.willmott_denominator == 0) return {};
  return 1 - s.error_squares / s.willmott_denominator;
}

double wrap_degrees(double difference) {
  double r = std::fmod(difference, 360.0);  // exact
  if (r > 180) r -= 360;
  if (r <= -180) r += 360;
  return r;
}

direction_moments circular_moments(std::span<const pair_chunk> chunks) {
  direction_moments s;
  compensated_sum sines, cosines, squares, absolute;
  for (const pair_chunk& chunk : chunks) {
    for (std::size_t i = 0; i < chunk.obs.size(); ++i) {
      const double r = wrap_degrees(chunk.model[i] - chunk.obs[i]);
      sines.add(std::sin(r / degrees_per_radian));
      cosines.add(std::cos(r / degrees_per_radian));
      squares.add(r * r);
      absolute.add(std::fabs(r));
      s.max_absolute = std::max(s.max_absolute, std::fabs(r));
      ++s.n;
    }
  }
  if (s.n == 0) return s;
  const double n = static_cast<double>(s.n);
  s.mean_sine = sines.value() / n;
  s.mean_cosine = cosines.value() / n;
  s.squares = squares.value();
  s.absolute = absolute.value();
  return s;
}

statistic direction_bias(const direction_moments& s) {
  if (s.n == 0 || (s.mean_sine == 0 && s.mean_cosine == 0)) return {};
  const double angle = std::atan2(s.mean_sine, s.mean_cosine) * degrees_per_radian;
  return angle <= -180 ? angle + 360 : angle;
}

statistic direction_rmse(const direction_moments& s) {
  if (s.n == 0) return {};
  return std::sqrt(s.squares / static_cast<double>(s.n));
}

statistic direction_mae(const direction_moments& s) {
  if (s.n == 0) return {};
  return s.absolute / static_cast<double>(s.n);
}

statistic direction_max_error(const direction_moments& s) {
  if (s.n == 0) return {};
  return s.max_absolute;
}

namespace {

// numpy's linear interpolation, a + (b − a)t, or b − (b − a)(1 − t) from t = 0.5
// on, which gives b exactly at t = 1.
double interpolate(double a, double b, double t) {
  const double difference = b - a;
  return t >= 0.5 ? b - difference * (1 - t) : a + difference * t;
}

}  // namespace

namespace {

// The order statistics a percentile needs: ⌊h⌋ and the one after it.
struct percentile_place {
  double h = 0;
  std::size_t low = 0, high = 0;
};

percentile_place place_of(double p, std::size_t n) {
  percentile_place place;
  place.h = p / 100 * static_cast<double>(n - 1);
  place.low = static_cast<std::size_t>(std::floor(place.h));
  place.high = std::min(place.low + 1, n - 1);
  return place;
}

double percentile_value(const percentile_place& place, double low, double high) {
  return interpolate(low, high, place.h - static_cast<double>(place.low));
}

// The value at each rank (at most 8 of them), reordering the values: taken
// in ascending order, each selection works on what lies above the one before.
// The table's ranks are not always ascending: two percentiles between the
// same two values give 0, 1, 0, 1 for two values.
void select_in_place(std::span<double> values, std::span<const std::size_t> ranks,
                     std::span<double> out) {
  std::array<std::size_t, 8> order{};
  for (std::size_t k = 0; k < ranks.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(ranks.size()),
            [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
  std::size_t from = 0;
  for (std::size_t i = 0; i < ranks.size(); ++i) {
    const std::size_t k = order[i];
    if (i > 0 && ranks[k] == ranks[order[i - 1]]) {
      out[k] = out[order[i - 1]];
      continue;
    }
    std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(from),
                     values.begin() + static_cast<std::ptrdiff_t>(ranks[k]), values.end());
    out[k] = values[ranks[k]];
    from = ranks[k];
  }
}

// Doubles as unsigned keys in the same order.
std::uint64_t key_of(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  return bits & 0x8000000000000000ull ? ~bits : bits | 0x8000000000000000ull;
}

double value_of(std::uint64_t key) {
  return std::bit_cast<double>(key & 0x8000000000000000ull ? key & ~0x8000000000000000ull : ~key);
}

// The values whose keys begin with one of `distinct` (the top `known` bits),
// each prefix's copied apart; then the value at each rank within its prefix's
// values, selected in place.
void gather_and_select(std::span<const std::span<const double>> runs, int known,
                       std::span<const std::uint64_t> distinct,
                       std::span<const std::uint64_t> prefix, std::span<const std::size_t> rank,
                       std::span<const std::size_t> sharing, std::span<double> out) {
  std::vector<std::vector<double>> groups(distinct.size());
  for (std::size_t k = 0; k < prefix.size(); ++k)
    groups[static_cast<std::size_t>(std::lower_bound(distinct.begin(), distinct.end(), prefix[k]) -
                                    distinct.begin())]
        .reserve(sharing[k]);
  for (std::span<const double> run : runs) {
    for (double value : run) {
      const std::uint64_t high = key_of(value) >> (64 - known);
      for (std::size_t d = 0; d < distinct.size(); ++d) {
        if (distinct[d] == high) {
          groups[d].push_back(value);
          break;
        }
      }
    }
  }
  // Ranks of one prefix, selected together where they are neighbours.
  for (std::size_t k = 0; k < prefix.size();) {
    std::size_t end = k + 1;
    while (end < prefix.size() && prefix[end] == prefix[k]) ++end;
    const std::size_t d = static_cast<std::size_t>(
        std::lower_bound(distinct.begin(), distinct.end(), prefix[k]) - distinct.begin());
    select_in_place(groups[d], rank.subspan(k, end - k), out.subspan(k, end - k));
    k = end;
  }
}

// The value at each rank of the runs taken together: the keys are found 16
// bits at a time, each a pass counting the values that share the bits found
// so far.
void select_in_runs(std::span<const std::span<const double>> runs,
                    std::span<const std::size_t> ranks, std::span<double> out) {
  constexpr int digit_bits = 16;
  constexpr std::size_t buckets = std::size_t{1} << digit_bits;
  std::size_t n = 0;
  for (std::span<const double> run : runs) n += run.size();
  // Once the values that share a found prefix are this few, they are copied
  // and selected in place: one more pass over the runs instead of all the
  // passes left, and a copy of at most an eighth of them (or 2^16).
  const std::size_t gather_limit = std::max(n / 8, std::size_t{1} << 16);
  std::vector<std::uint64_t> prefix(ranks.size(), 0);  // the key's bits found so far
  std::vector<std::size_t> rank(ranks.begin(), ranks.end());
  std::vector<std::size_t> sharing(ranks.size(), n);  // values with that prefix
  std::vector<std::uint64_t> counts;
  for (int shift = 64 - digit_bits; shift >= 0; shift -= digit_bits) {
    // One table per distinct prefix still being refined.
    std::vector<std::uint64_t> distinct(prefix);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const int known = 64 - digit_bits - shift;  // bits of the prefix
    std::size_t shared = 0;
    for (std::size_t k = 0; k < ranks.size(); ++k)
      if (k == 0 || prefix[k] != prefix[k - 1]) shared += sharing[k];
    if (known > 0 && shared <= gather_limit) {
      gather_and_select(runs, known, distinct, prefix, rank, sharing, out);
      return;
    }
    counts.assign(distinct.size() * buckets, 0);
    for (std::span<const double> run : runs) {
      for (double value : run) {
        const std::uint64_t key = key_of(value);
        const std::uint64_t high = known == 0 ? 0 : key >> (64 - known);
        for (std::size_t d = 0; d < distinct.size(); ++d) {
          if (distinct[d] == high) {
            ++counts[d * buckets + ((key >> shift) & (buckets - 1))];
            break;
          }
        }
      }
    }
    for (std::size_t k = 0; k < ranks.size(); ++k) {
      const std::size_t d = static_cast<std::size_t>(
          std::lower_bound(distinct.begin(), distinct.end(), prefix[k]) - distinct.begin());
      std::size_t bucket = 0;
      while (rank[k] >= counts[d * buckets + bucket]) rank[k] -= counts[d * buckets + bucket++];
      prefix[k] = (prefix[k] << digit_bits) | bucket;
      sharing[k] = counts[d * buckets + bucket];
    }
  }
  for (std::size_t k = 0; k < ranks.size(); ++k) out[k] = value_of(prefix[k]);
}

template <class select>
std::array<statistic, 4> table_percentiles_of(std::size_t n, select&& chosen) {
  std::array<statistic, 4> result{};
  if (n == 0) return result;
  std::array<percentile_place, 4> places;
  std::array<std::size_t, 8> ranks;
  for (std::size_t k = 0; k < 4; ++k) {
    places[k] = place_of(table_percentiles[k], n);
    ranks[2 * k] = places[k].low;
    ranks[2 * k + 1] = places[k].high;
  }
  // Low and high of each percentile in turn: ascending, but for a few values
  // (two percentiles between the same two values).
  std::array<double, 8> values{};
  chosen(std::span<const std::size_t>(ranks), std::span<double>(values));
  for (std::size_t k = 0; k < 4; ++k)
    result[k] = percentile_value(places[k], values[2 * k], values[2 * k + 1]);
  return result;
}

}  // namespace

statistic percentile_in_place(std::span<double> values, double p) {
  if (values.empty()) return {};
  const percentile_place place = place_of(p, values.size());
  const std::size_t ranks[2] = {place.low, place.high};
  double chosen[2] = {0, 0};
  select_in_place(values, ranks, chosen);
  return percentile_value(place, chosen[0], chosen[1]);
}

std::array<statistic, 4> percentiles_in_place(std::span<double> values) {
  return table_percentiles_of(values.size(),
                              [&](std::span<const std::size_t> ranks, std::span<double> out) {
                                select_in_place(values, ranks, out);
                              });
}

std::array<statistic, 4> percentiles_of_runs(std::span<const std::span<const double>> runs) {
  std::size_t n = 0;
  for (std::span<const double> run : runs) n += run.size();
  return table_percentiles_of(n, [&](std::span<const std::size_t> ranks, std::span<double> out) {
    select_in_runs(runs, ranks, out);
  });
}

std::array<statistic, 4> percentiles_of_sorted(std::span<const double> sorted) {
  return table_percentiles_of(sorted.size(),
                              [&](std::span<const std::size_t> ranks, std::span<double> out) {
                                for (std::size_t k = 0; k < ranks.size(); ++k)
                                  out[k] = sorted[ranks[k]];
                              });
}

namespace {

// A group's ranks (those table_percentiles_of asks for), the top 16 bits of
// the key at each rank, and the rank among the values that share them.
struct group_ranks {
  std::size_t n = 0;
  std::array<std::size_t, 8> rank{};
  std::array<std::uint32_t, 8> bucket{};
  std::array<std::size_t, 8> within{};
  bool gathered = false;  // else selected by percentiles_of_runs
  std::array<double, 8> chosen{};
};

constexpr std::size_t top_buckets = std::size_t{1} << 16;

std::uint32_t top_bucket(double value) { return static_cast<std::uint32_t>(key_of(value) >> 48); }

// Ranks, buckets and whether the values near the ranks are few enough to copy.
void place_ranks(group_ranks& g, std::span<const std::uint64_t> counts) {
  if (g.n == 0) return;
  table_percentiles_of(g.n, [&](std::span<const std::size_t> ranks, std::span<double>) {
    std::copy(ranks.begin(), ranks.end(), g.rank.begin());
  });
  // One sweep over the counts, the ranks taken in ascending order.
  std::array<std::size_t, 8> order{};
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return g.rank[a] < g.rank[b]; });
  std::size_t bucket = 0, below = 0, shared = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::size_t k = order[i];
    while (below + counts[bucket] <= g.rank[k]) below += counts[bucket++];
    g.bucket[k] = static_cast<std::uint32_t>(bucket);
    g.within[k] = g.rank[k] - below;
    if (i == 0 || g.bucket[k] != g.bucket[order[i - 1]]) shared += counts[bucket];
  }
  g.gathered = shared <= std::max(g.n / 8, top_buckets);
}

// The values copied for each of a group's buckets, in the slots `slot` names.
struct gathered_values {
  std::vector<std::uint8_t> slot = std::vector<std::uint8_t>(top_buckets, 0xff);
  std::array<std::vector<double>, 8> values;
  void mark(const group_ranks& g) {
    for (std::size_t k = 0; k < g.rank.size(); ++k)
      slot[g.bucket[k]] = static_cast<std::uint8_t>(k);
  }
  void add(std::uint32_t bucket, double value) {
    if (const std::uint8_t s = slot[bucket]; s != 0xff) values[s].push_back(value);
  }
  // Selects the group's ranks among the copies and forgets them.
  void select(group_ranks& g) {
    for (std::size_t s = 0; s < values.size(); ++s) {
      // The ranks in this slot's bucket.
      std::array<std::size_t, 8> within{}, which{};
      std::size_t count = 0;
      for (std::size_t k = 0; k < g.rank.size(); ++k)
        if (slot[g.bucket[k]] == s) {
          within[count] = g.within[k];
          which[count++] = k;
        }
      std::array<double, 8> chosen{};
      select_in_place(values[s], std::span(within).first(count), std::span(chosen).first(count));
      for (std::size_t i = 0; i < count; ++i) g.chosen[which[i]] = chosen[i];
    }
    for (std::size_t k = 0; k < g.rank.size(); ++k) slot[g.bucket[k]] = 0xff;
    for (std::vector<double>& v : values) v.clear();
  }
};

}  // namespace

void percentiles_of_groups(std::span<const std::span<const double>> runs,
                           std::span<const std::size_t> group_starts,
                           std::vector<std::array<statistic, 4>>& groups,
                           std::array<statistic, 4>& all) {
  const auto runs_of = [&](std::size_t g) {
    const std::size_t end = g + 1 < group_starts.size() ? group_starts[g + 1] : runs.size();
    return runs.subspan(group_starts[g], end - group_starts[g]);
  };
  // The first pass: each group's counts by the top 16 bits, summed for all.
  std::vector<group_ranks> ranks(group_starts.size());
  group_ranks whole;
  std::vector<std::uint64_t> counts(top_buckets), all_counts(top_buckets, 0);
  for (std::size_t g = 0; g < group_starts.size(); ++g) {
    std::fill(counts.begin(), counts.end(), 0);
    for (std::span<const double> run : runs_of(g)) {
      ranks[g].n += run.size();
      for (double value : run) ++counts[top_bucket(value)];
    }
    for (std::size_t b = 0; b < top_buckets; ++b) all_counts[b] += counts[b];
    place_ranks(ranks[g], counts);
    whole.n += ranks[g].n;
  }
  place_ranks(whole, all_counts);
  // The second: the values near each rank copied, a group's and the whole's
  // at once; each group's selected as soon as its values are in.
  gathered_values near_group, near_whole;
  if (whole.gathered && whole.n > 0) near_whole.mark(whole);
  for (std::size_t g = 0; g < group_starts.size(); ++g) {
    const bool group_gathered = ranks[g].gathered && ranks[g].n > 0;
    if (group_gathered) near_group.mark(ranks[g]);
    if (group_gathered || (whole.gathered && whole.n > 0)) {
      for (std::span<const double> run : runs_of(g))
        for (double value : run) {
          const std::uint32_t bucket = top_bucket(value);
          near_group.add(bucket, value);
          near_whole.add(bucket, value);
        }
    }
    if (group_gathered) near_group.select(ranks[g]);
    groups.push_back(
        ranks[g].gathered
            ? table_percentiles_of(ranks[g].n,
                                   [&](std::span<const std::size_t>, std::span<double> out) {
                                     std::copy(ranks[g].chosen.begin(), ranks[g].chosen.end(),
                                               out.begin());
                                   })
            : percentiles_of_runs(runs_of(g)));
  }
  if (whole.gathered && whole.n > 0) near_whole.select(whole);
  all = whole.gathered ? table_percentiles_of(
                             whole.n,
                             [&](std::span<const std::size_t>, std::span<double> out) {
                               std::copy(whole.chosen.begin(), whole.chosen.end(), out.begin());
                             })
                       : percentiles_of_runs(runs);
}

void sort_values(std::span<const double> values, std::span<const std::size_t> run_starts,
                 sorted_values& out) {
  // 11-bit digits: six passes at most, each count table small enough to stay
  // in the first-level cache. A digit that all keys share needs no pass, as
  // the sign and exponent of one quantity's values mostly do.
  constexpr int digit_bits = 11;
  constexpr std::size_t buckets = std::size_t{1} << digit_bits;
  constexpr std::size_t digits = (64 + digit_bits - 1) / digit_bits;
  const std::size_t n = values.size();
  std::vector<sorted_values::entry>& entries = out.entries;
  std::vector<sorted_values::entry>& spare = out.spare;
  entries.resize(n);
  spare.resize(n);
  std::array<std::array<std::size_t, buckets>, digits> counts{};
  std::uint32_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    while (run + 1 < run_starts.size() && run_starts[run + 1] == i) ++run;
    const std::uint64_t key = key_of(values[i]);
    entries[i] = {key, run};
    for (std::size_t d = 0; d < digits; ++d) ++counts[d][(key >> (d * digit_bits)) & (buckets - 1)];
  }
  for (std::size_t d = 0; d < digits; ++d) {
    std::array<std::size_t, buckets>& count = counts[d];
    const std::size_t shift = d * digit_bits;
    if (n == 0 || count[(entries[0].key >> shift) & (buckets - 1)] == n) continue;
    std::size_t next = 0;
    for (std::size_t& c : count) next += std::exchange(c, next);
    for (const sorted_values::entry& e : entries)
      spare[count[(e.key >> shift) & (buckets - 1)]++] = e;
    entries.swap(spare);
  }
  out.all.resize(n);
  out.by_run.resize(n);
  std::vector<std::size_t> next(run_starts.begin(), run_starts.end());
  for (std::size_t i = 0; i < n; ++i) {
    const double value = value_of(entries[i].key);
    out.all[i] = value;
    if (!next.empty()) out.by_run[next[entries[i].run]++] = value;
  }
}

}  // namespace evaluate
