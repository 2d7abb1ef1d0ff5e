#include "evaluate/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <queue>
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

pair_moments scalar_moments(std::span<const pair_chunk> chunks) {
  pair_moments s;
  compensated_sum obs_sum, model_sum, error_sum;
  double obs_low = 0, obs_high = 0, model_low = 0, model_high = 0;
  for (const pair_chunk& chunk : chunks) {
    for (std::size_t i = 0; i < chunk.obs.size(); ++i) {
      const double o = chunk.obs[i], m = chunk.model[i];
      if (s.n == 0) {
        obs_low = obs_high = o;
        model_low = model_high = m;
      }
      obs_low = std::min(obs_low, o);
      obs_high = std::max(obs_high, o);
      model_low = std::min(model_low, m);
      model_high = std::max(model_high, m);
      obs_sum.add(o);
      model_sum.add(m);
      error_sum.add(m - o);
      ++s.n;
    }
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
    for (std::size_t i = 0; i < chunk.obs.size(); ++i) {
      const double o = chunk.obs[i], m = chunk.model[i];
      const double od = o - s.obs_mean, md = m - s.model_mean, e = m - o;
      obs_squares.add(od * od);
      model_squares.add(md * md);
      cross.add(od * md);
      error_squares.add(e * e);
      const double c = e - s.mean_error;
      centred.add(c * c);
      absolute_error.add(std::fabs(e));
      s.max_absolute_error = std::max(s.max_absolute_error, std::fabs(e));
      absolute_obs.add(std::fabs(o));
      const double w = std::fabs(m - s.obs_mean) + std::fabs(od);
      willmott_denominator.add(w * w);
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

statistic percentile_of_sorted(std::span<const double> sorted, double p) {
  if (sorted.empty()) return {};
  const double h = p / 100 * static_cast<double>(sorted.size() - 1);
  const auto low = static_cast<std::size_t>(std::floor(h));
  if (low + 1 >= sorted.size()) return sorted[sorted.size() - 1];
  return interpolate(sorted[low], sorted[low + 1], h - static_cast<double>(low));
}

std::array<statistic, 4> percentiles_of_sorted_runs(std::span<const std::span<const double>> runs) {
  std::array<statistic, 4> result{};
  std::size_t total = 0;
  std::size_t filled = 0;
  for (std::span<const double> run : runs) {
    total += run.size();
    if (!run.empty()) ++filled;
  }
  if (total == 0) return result;
  if (filled == 1) {
    for (std::span<const double> run : runs)
      if (!run.empty())
        for (std::size_t k = 0; k < result.size(); ++k)
          result[k] = percentile_of_sorted(run, table_percentiles[k]);
    return result;
  }
  // The order statistics wanted, found in one merge of the runs.
  struct wanted_rank {
    std::size_t rank;
    double value = 0;
  };
  std::vector<wanted_rank> wanted;
  std::array<double, 4> positions{};
  for (std::size_t k = 0; k < result.size(); ++k) {
    positions[k] = table_percentiles[k] / 100 * static_cast<double>(total - 1);
    const auto low = static_cast<std::size_t>(std::floor(positions[k]));
    wanted.push_back({low});
    wanted.push_back({std::min(low + 1, total - 1)});
  }
  std::sort(wanted.begin(), wanted.end(),
            [](const wanted_rank& a, const wanted_rank& b) { return a.rank < b.rank; });
  using cursor = std::pair<double, std::size_t>;  // value, run
  std::priority_queue<cursor, std::vector<cursor>, std::greater<>> heap;
  std::vector<std::size_t> next(runs.size(), 0);
  for (std::size_t r = 0; r < runs.size(); ++r)
    if (!runs[r].empty()) heap.push({runs[r][0], r});
  std::size_t rank = 0;
  std::size_t w = 0;
  while (w < wanted.size() && !heap.empty()) {
    const auto [value, r] = heap.top();
    heap.pop();
    while (w < wanted.size() && wanted[w].rank == rank) wanted[w++].value = value;
    ++rank;
    if (++next[r] < runs[r].size()) heap.push({runs[r][next[r]], r});
  }
  const auto value_at = [&](std::size_t at) {
    for (const wanted_rank& item : wanted)
      if (item.rank == at) return item.value;
    return 0.0;
  };
  for (std::size_t k = 0; k < result.size(); ++k) {
    const auto low = static_cast<std::size_t>(std::floor(positions[k]));
    if (low + 1 >= total)
      result[k] = value_at(total - 1);
    else
      result[k] =
          interpolate(value_at(low), value_at(low + 1), positions[k] - static_cast<double>(low));
  }
  return result;
}

}  // namespace evaluate
