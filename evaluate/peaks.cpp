/*
 * Splits the observations above the threshold into storms, keeps each storm's largest value, then
 * finds the largest model sample within peak_window either side of each peak. Both passes need
 * time order: the first compares each time with the last one above, the second binary-searches the
 * model.
 */
#include "evaluate/peaks.hpp"

#include <algorithm>

namespace evaluate {

std::vector<storm_peak> storm_peaks(std::span<const imeds::sample> obs,
                                    std::span<const imeds::sample> model, double threshold) {
  std::vector<storm_peak> peaks;
  bool in_storm = false;
  std::int64_t last_above = 0;
  for (const imeds::sample& o : obs) {
    // Values equal to the threshold, and NaN, are not above it and neither start nor extend a
    // storm.
    if (!(o.value > threshold)) continue;
    if (!in_storm || o.time - last_above >= storm_separation) {
      peaks.push_back({o.time, o.value});
      in_storm = true;
    } else if (o.value > peaks.back().obs_value) {
      peaks.back().obs_time = o.time;
      peaks.back().obs_value = o.value;
    }
    last_above = o.time;
  }
  for (storm_peak& peak : peaks) {
    auto first =
        std::lower_bound(model.begin(), model.end(), peak.obs_time - peak_window,
                         [](const imeds::sample& s, std::int64_t t) { return s.time < t; });
    for (auto at = first; at != model.end() && at->time <= peak.obs_time + peak_window; ++at) {
      if (!peak.has_model || at->value > peak.model_value) {
        peak.has_model = true;
        peak.model_time = at->time;
        peak.model_value = at->value;
      }
    }
  }
  return peaks;
}

}  // namespace evaluate
