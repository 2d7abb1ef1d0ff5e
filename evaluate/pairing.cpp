/*
 * Pairs observation and model time series and matches their stations. clean_series sorts a series
 * by time and drops repeated times and missing values, counting each. pair_series then walks the
 * cleaned observations with one forward cursor into the cleaned model series, taking an exact time
 * match, an interpolation, or the nearest sample within tolerance, and counts each observation
 * left unpaired. Both series must already be cleaned. match_stations pairs stations by normalised
 * name, or failing that by the nearest position within a distance.
 */
#include "evaluate/pairing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <unordered_map>

namespace evaluate {

namespace {
constexpr double radians_per_degree = std::numbers::pi / 180.0;
}  // namespace

bool missing_values::is_missing(double value) const {
  // Non-finite values and -999 are always missing; extra markers are compared for exact equality.
  if (!std::isfinite(value) || value == -999.0) return true;
  for (double marker : extra)
    if (value == marker) return true;
  return false;
}

std::uint64_t clean_series(std::vector<imeds::sample>& samples, const missing_values& missing,
                           audit_counts& counts) {
  counts.read += samples.size();
  std::uint64_t out_of_order = 0;
  // Counts adjacent inversions: times 1, 3, 2, 4 give one.
  for (std::size_t i = 1; i < samples.size(); ++i)
    if (samples[i].time < samples[i - 1].time) ++out_of_order;
  // The stable sort keeps samples of equal time in read order, so the one read first is the one
  // kept.
  if (out_of_order > 0)
    std::stable_sort(
        samples.begin(), samples.end(),
        [](const imeds::sample& a, const imeds::sample& b) { return a.time < b.time; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Only the first sample of a time can be kept. If that sample is missing, every sample of the
    // time is dropped: the first as missing, the rest as duplicates.
    if (i > 0 && samples[i].time == samples[i - 1].time) {
      ++counts.duplicates;
    } else if (missing.is_missing(samples[i].value)) {
      ++counts.missing;
    } else {
      samples[kept++] = samples[i];
    }
  }
  samples.resize(kept);
  return out_of_order;
}

namespace {

double interpolate_value(const imeds::sample& before, const imeds::sample& after, std::int64_t t,
                         bool circular) {
  // w is the fraction of the way from before to after: with samples at 0 and 600 and t = 150, w =
  // 0.25.
  const double w =
      static_cast<double>(t - before.time) / static_cast<double>(after.time - before.time);
  if (!circular) return before.value + (after.value - before.value) * w;
  // Angles are averaged as unit vectors. With 350 and 10 at w = 0.5, the sines cancel and the
  // result is 0 rather than the 180 a straight line would give.
  const double a = before.value * radians_per_degree, b = after.value * radians_per_degree;
  const double s = (1 - w) * std::sin(a) + w * std::sin(b);
  const double c = (1 - w) * std::cos(a) + w * std::cos(b);
  double degrees = std::atan2(s, c) / radians_per_degree;
  if (degrees < 0) degrees += 360;
  // This keeps the result in [0, 360) when rounding lands on 360.
  return degrees >= 360 ? 0 : degrees;
}

}  // namespace

void pair_series(std::span<const imeds::sample> obs, std::span<const imeds::sample> model,
                 const pairing_rules& rules, pairs& out, audit_counts& counts) {
  std::size_t j = 0;  // the first model sample at or after t
  for (const imeds::sample& o : obs) {
    const std::int64_t t = o.time;
    while (j < model.size() && model[j].time < t) ++j;
    const bool inside_span = !model.empty() && t >= model.front().time && t <= model.back().time;
    double value = 0;
    bool found = false;
    // An exact time match is taken under either method.
    if (j < model.size() && model[j].time == t) {
      value = model[j].value;
      found = true;
    } else if (rules.method == pairing_method::interpolate) {
      // Inside the span without an exact match, t lies strictly between model[j-1] and model[j],
      // so both indices are valid below.
      if (!inside_span) {
        ++counts.outside_span;
        continue;
      }
      // The gap is measured between the bracketing samples, not to t: with samples at 0 and 7200
      // and max_gap 3600, t = 100 is still rejected.
      if (model[j].time - model[j - 1].time > rules.max_gap) {
        ++counts.in_gap;
        continue;
      }
      value = interpolate_value(model[j - 1], model[j], t, rules.circular);
      found = true;
    } else {
      const bool has_before = j > 0 && t - model[j - 1].time <= rules.tolerance;
      const bool has_after = j < model.size() && model[j].time - t <= rules.tolerance;
      // The nearer sample wins, and a tie goes to the earlier one.
      if (has_before && (!has_after || t - model[j - 1].time <= model[j].time - t)) {
        value = model[j - 1].value;
        found = true;
      } else if (has_after) {
        value = model[j].value;
        found = true;
      } else {
        // An observation with nothing within tolerance counts as in a gap inside the model's span,
        // and outside the span otherwise.
        ++(inside_span ? counts.in_gap : counts.outside_span);
        continue;
      }
    }
    if (found) {
      out.time.push_back(t);
      out.obs.push_back(o.value);
      out.model.push_back(value);
      ++counts.paired;
    }
  }
}

void keep_where_hs_at_least(std::vector<imeds::sample>& directions,
                            std::span<const imeds::sample> hs, double min_hs,
                            audit_counts& counts) {
  std::size_t j = 0, kept = 0;
  // A direction is kept only where hs has a sample at exactly the same time with a value of at
  // least min_hs; hs must be sorted by time.
  for (const imeds::sample& d : directions) {
    while (j < hs.size() && hs[j].time < d.time) ++j;
    if (j < hs.size() && hs[j].time == d.time && hs[j].value >= min_hs)
      directions[kept++] = d;
    else
      ++counts.below_dir_min_hs;
  }
  directions.resize(kept);
}

double cartesian_from_nautical(double degrees) {
  // Examples: 0 gives 270, 90 gives 180, and 300 gives fmod(-30) = -30, which becomes 330.
  double r = std::fmod(270.0 - degrees, 360.0);
  if (r < 0) r += 360;
  return r >= 360 ? 0 : r;
}

// Uppercases ASCII letters only, then strips "NDBC_" or "NDBC", so "ndbc_41001", "NDBC41001" and
// "41001" all give "41001".
std::string normalised_station_name(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper.starts_with("NDBC_"))
    upper.erase(0, 5);
  else if (upper.starts_with("NDBC"))
    upper.erase(0, 4);
  return upper;
}

double distance_km(const station_place& a, const station_place& b) {
  const double lat1 = a.latitude * radians_per_degree, lat2 = b.latitude * radians_per_degree;
  const double dlat = lat2 - lat1;
  const double dlon = (b.longitude - a.longitude) * radians_per_degree;
  const double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(lat1) * std::cos(lat2) * std::sin(dlon / 2) * std::sin(dlon / 2);
  // This is the haversine distance on a 6371 km sphere; min keeps rounding above 1 away from asin.
  return 2 * 6371.0 * std::asin(std::min(1.0, std::sqrt(h)));
}

std::vector<station_match> match_stations(std::span<const station_place> obs,
                                          std::span<const station_place> model, double max_km) {
  std::unordered_map<std::string, std::size_t> by_name;
  for (std::size_t i = 0; i < model.size(); ++i) {
    // Two model stations with the same normalised name would make a name match ambiguous, so this
    // throws.
    auto [place, added] = by_name.try_emplace(normalised_station_name(model[i].name), i);
    if (!added)
      throw std::runtime_error("model stations " + model[place->second].name + " and " +
                               model[i].name +
                               " have the same name once case and a leading NDBC_ are set aside");
  }
  std::vector<station_match> matches(obs.size());
  for (std::size_t k = 0; k < obs.size(); ++k) {
    const auto named = by_name.find(normalised_station_name(obs[k].name));
    if (named != by_name.end()) {
      // A name match wins at any distance; the distance is still recorded.
      matches[k] = {matched_by::name, named->second, distance_km(obs[k], model[named->second])};
      continue;
    }
    for (std::size_t i = 0; i < model.size(); ++i) {
      const double d = distance_km(obs[k], model[i]);
      // The fallback keeps the nearest model station within max_km, and the first on ties; with
      // none in range, the match stays at none.
      if (d <= max_km && (matches[k].how == matched_by::none || d < matches[k].distance_km))
        matches[k] = {matched_by::position, i, d};
    }
  }
  return matches;
}

}  // namespace evaluate
