// evaluate/peaks.hpp
//
// Storm peaks of wave height: the observed values above a threshold, one per
// storm (values above it less than 48 h apart are one storm; its peak is its
// largest value, the earliest on a tie), each with the largest model sample,
// as written, within 12 h either side of the observed peak.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imeds/series.hpp"

namespace evaluate {

inline constexpr std::int64_t storm_separation = 48 * 3600;
inline constexpr std::int64_t peak_window = 12 * 3600;

struct storm_peak {
  std::int64_t obs_time = 0;
  double obs_value = 0;
  bool has_model = false;  // a model sample within the window
  std::int64_t model_time = 0;
  double model_value = 0;
};

// obs and model clean (present values, time order, one per time).
std::vector<storm_peak> storm_peaks(std::span<const imeds::sample> obs,
                                    std::span<const imeds::sample> model, double threshold);

}  // namespace evaluate
