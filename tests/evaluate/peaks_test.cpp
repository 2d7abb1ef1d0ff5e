// Storm peaks: one per storm, the earliest of equal values, and the largest
// model sample within 12 h either side.
#include "evaluate/peaks.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using imeds::sample;
constexpr std::int64_t hour = 3600;

std::string peaks_of(const std::vector<sample>& obs, const std::vector<sample>& model,
                     double threshold) {
  std::ostringstream text;
  // obs_time / hour is integer division, so times print as whole hours.
  for (const evaluate::storm_peak& p : evaluate::storm_peaks(obs, model, threshold)) {
    text << p.obs_time / hour << "h=" << p.obs_value;
    if (p.has_model) text << " model " << p.model_time / hour << "h=" << p.model_value;
    text << "; ";
  }
  return text.str();
}

// Values above the threshold make storms; values less than 48 h apart are one storm, whose peak is
// the earliest of its largest values. The model peak is the largest model value within 12 h either
// side, limits included: 11 h and 37 h are 13 h from 24 h and are ignored, while 12 h, 20 h and 36
// h tie at 4, so 12 h, the earliest, is taken.
TEST(peaks, one_per_storm_with_the_model_peak_nearby) {
  struct test_case {
    const char* name;
    std::vector<sample> obs, model;
    double threshold;
    std::string want;
  };
  const test_case cases[] = {
      {"one storm, its largest value",
       {{0, 1}, {hour, 5}, {2 * hour, 7}, {3 * hour, 6}},
       {{2 * hour, 6.5}},
       4,
       "2h=7 model 2h=6.5; "},
      {"equal peaks: the earliest", {{0, 5}, {hour, 5}}, {}, 4, "0h=5; "},
      {"values 47 h apart are one storm", {{0, 5}, {47 * hour, 6}}, {}, 4, "47h=6; "},
      {"48 h apart: two storms", {{0, 5}, {48 * hour, 6}}, {}, 4, "0h=5; 48h=6; "},
      {"a value at the threshold is not above it", {{0, 4}, {hour, 3}}, {}, 4, ""},
      {"the model's largest within 12 h, the earliest on a tie",
       {{24 * hour, 5}},
       {{11 * hour, 9}, {12 * hour, 4}, {20 * hour, 4}, {36 * hour, 4}, {37 * hour, 9}},
       1,
       "24h=5 model 12h=4; "},
      {"no model sample within 12 h",
       {{24 * hour, 5}},
       {{11 * hour, 9}, {37 * hour, 9}},
       1,
       "24h=5; "},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(peaks_of(c.obs, c.model, c.threshold), c.want);
  }
}

}  // namespace
