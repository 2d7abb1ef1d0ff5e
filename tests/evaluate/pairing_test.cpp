// Pairing: a table of observation and model time layouts, the cleaning of a
// series, direction conventions and station matching.
#include "evaluate/pairing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using evaluate::audit_counts;
using evaluate::pairing_method;
using imeds::sample;

// Sample times are whole seconds, so 30 * minute is the 1800 that the expected strings print.
constexpr std::int64_t minute = 60, hour = 3600;

// "t=value" per pair, then the counts.
std::string pairing_of(std::vector<sample> obs, std::vector<sample> model,
                       const evaluate::pairing_rules& rules) {
  // Default missing values; the cases in this file show −999, −999.0, NaN and infinity all dropped
  // as missing.
  const evaluate::missing_values missing;
  audit_counts counts;
  // Observation and model are cleaned alike, but the model's counts go to a separate tally that is
  // never printed, so read and missing in each expected string count observations only: the
  // missing model samples case still shows missing 0.
  evaluate::clean_series(obs, missing, counts);
  audit_counts model_counts;
  evaluate::clean_series(model, missing, model_counts);
  evaluate::pairs out;
  // Pairing adds outside_span, in_gap and paired to the observation tally; each pair carries the
  // observation's time and the model's value, as 1800=1.5 shows.
  evaluate::pair_series(obs, model, rules, out, counts);
  std::ostringstream text;
  for (std::size_t i = 0; i < out.time.size(); ++i)
    text << out.time[i] << "=" << out.model[i] << " ";
  text << "| read " << counts.read << " missing " << counts.missing << " outside "
       << counts.outside_span << " gap " << counts.in_gap << " paired " << counts.paired;
  return text.str();
}

// The default rules interpolate linearly between the model samples either side; an observation is
// in a gap when those two are more than max-gap apart, unless it hits a model time exactly, and
// outside when it lies before the first or after the last present model sample.
TEST(pairing, interpolates_within_the_gap_and_the_span) {
  const evaluate::pairing_rules rules;  // interpolate, 3 h
  struct layout {
    const char* name;
    std::vector<sample> obs, model;
    std::string want;
  };
  // Worked: a quarter of the way from 4 to 0 gives 4 + (0 − 4) × 900 / 3600 = 3; 1 h into a 3 h
  // gap from 1 to 4 gives 1 + 3 × 1/3 = 2, while 3 h + 1 s is a gap. Once the missing model
  // samples are dropped, 00:30 and 01:00 lie between 0 (1) and 2 h (5) and give 2 and 3. A model
  // with only missing samples has no span, so its observation is outside.
  const layout cases[] = {
      {"exact hits",
       {{0, 1}, {hour, 1}},
       {{0, 5}, {hour, 6}},
       "0=5 3600=6 | read 2 missing 0 outside 0 gap 0 paired 2"},
      {"halfway",
       {{30 * minute, 1}},
       {{0, 1}, {hour, 2}},
       "1800=1.5 | read 1 missing 0 outside 0 gap 0 paired 1"},
      {"a quarter of the way",
       {{15 * minute, 1}},
       {{0, 4}, {hour, 0}},
       "900=3 | read 1 missing 0 outside 0 gap 0 paired 1"},
      {"a gap of exactly max-gap",
       {{hour, 1}},
       {{0, 1}, {3 * hour, 4}},
       "3600=2 | read 1 missing 0 outside 0 gap 0 paired 1"},
      {"a gap one second longer",
       {{hour, 1}},
       {{0, 1}, {3 * hour + 1, 4}},
       "| read 1 missing 0 outside 0 gap 1 paired 0"},
      {"an exact hit inside a long gap",
       {{0, 1}, {hour, 1}},
       {{0, 1}, {10 * hour, 4}},
       "0=1 | read 2 missing 0 outside 0 gap 1 paired 1"},
      {"the span's edges",
       {{-1, 1}, {0, 1}, {2 * hour, 1}, {2 * hour + 1, 1}},
       {{0, 1}, {hour, 2}, {2 * hour, 3}},
       "0=1 7200=3 | read 4 missing 0 outside 2 gap 0 paired 2"},
      {"missing model samples are dropped first",
       {{30 * minute, 1}, {hour, 1}},
       {{0, 1},
        {30 * minute, -999},
        {hour, std::numeric_limits<double>::quiet_NaN()},
        {2 * hour, 5}},
       "1800=2 3600=3 | read 2 missing 0 outside 0 gap 0 paired 2"},
      {"missing observations",
       {{0, -999.0}, {hour, 1}},
       {{0, 1}, {hour, 2}},
       "3600=2 | read 2 missing 1 outside 0 gap 0 paired 1"},
      {"a model of no present sample",
       {{0, 1}},
       {{0, -999}},
       "| read 1 missing 0 outside 1 gap 0 paired 0"},
  };
  for (const layout& c : cases) {
    // SCOPED_TRACE adds the case's name to any failure reported inside the loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pairing_of(c.obs, c.model, rules), c.want);
  }
}

// With circular set, directions are interpolated as a weighted mean of unit vectors, so 350 and 10
// at halfway give 0 rather than 180, and 90 and 180 at halfway give 135.
TEST(pairing, interpolates_directions_along_the_shorter_arc) {
  evaluate::pairing_rules rules;
  rules.circular = true;
  struct layout {
    double before, after, fraction, want;
  };
  const layout cases[] = {
      {350, 10, 0.5, 0},  // across north, not through 180
      {10, 350, 0.5, 0},
      // A quarter of the way along the 40-degree arc, as the mean of the two
      // unit vectors weighted 3:1 points: atan2(3 sin 340 + sin 20, 3 cos 340 + cos 20).
      {340, 20, 0.25, 349.6858951843818},
      {90, 180, 0.5, 135},
      {270, 90, 0, 270},  // at the sample before
  };
  for (const layout& c : cases) {
    SCOPED_TRACE(c.before);
    audit_counts counts;
    evaluate::pairs out;
    // The observation sits fraction × 1 h after the first model sample, so 0.25 gives 900 s; its
    // value plays no part in the result.
    const std::vector<sample> obs = {{static_cast<std::int64_t>(c.fraction * 3600), 0}};
    const std::vector<sample> model = {{0, c.before}, {hour, c.after}};
    // Called directly, without clean_series, because both series are already sorted and hold no
    // missing values.
    evaluate::pair_series(obs, model, rules, out, counts);
    ASSERT_EQ(out.model.size(), 1u);
    // A result that should be 0 may come back a hair below 360 from rounding, so such values are
    // moved to just under 0 before EXPECT_NEAR compares them with 0.
    const double got = out.model[0] > 359.999999 ? out.model[0] - 360 : out.model[0];
    EXPECT_NEAR(got, c.want, 1e-9);
  }
}

// Nearest takes the model sample closest in time, within a tolerance that still holds at its
// limit; beyond it, an observation before or after the span counts as outside, and one inside the
// span counts as in a gap.
TEST(pairing, nearest_takes_the_earlier_on_a_tie) {
  evaluate::pairing_rules rules;
  rules.method = pairing_method::nearest;  // tolerance 30 min
  struct layout {
    const char* name;
    std::vector<sample> obs, model;
    std::string want;
  };
  const layout cases[] = {
      {"a tie",
       {{10 * minute, 0}},
       {{0, 1}, {20 * minute, 2}},
       "600=1 | read 1 missing 0 outside 0 gap 0 paired 1"},
      {"nearer after",
       {{11 * minute, 0}},
       {{0, 1}, {20 * minute, 2}},
       "660=2 | read 1 missing 0 outside 0 gap 0 paired 1"},
      {"exactly the tolerance, outside the span",
       {{-30 * minute, 0}, {80 * minute, 0}},
       {{0, 1}, {50 * minute, 2}},
       "-1800=1 4800=2 | read 2 missing 0 outside 0 gap 0 paired 2"},
      {"beyond it",
       {{-30 * minute - 1, 0}, {3 * hour, 0}},
       {{0, 1}, {4 * hour + 1, 2}},
       "| read 2 missing 0 outside 1 gap 1 paired 0"},
      {"an exact hit",
       {{hour, 0}},
       {{0, 1}, {hour, 3}},
       "3600=3 | read 1 missing 0 outside 0 gap 0 paired 1"},
  };
  for (const layout& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pairing_of(c.obs, c.model, rules), c.want);
  }
}

// Cleaning sorts by time, keeps the first value read at each time and drops missing values: 10=9
// and 20=−999 are the two duplicates, and −99999 (the extra value), infinity and −999.000 are the
// three missing.
TEST(pairing, cleaning_sorts_keeps_the_first_of_a_time_and_drops_missing_values) {
  evaluate::missing_values missing;
  missing.extra = {-99999};
  std::vector<sample> series = {
      {30, 3},        {10, 1},      {20, 2},
      {10, 9},        {40, -99999}, {50, std::numeric_limits<double>::infinity()},
      {60, -999.000}, {20, -999},   {70, 7}};
  audit_counts counts;
  EXPECT_EQ(evaluate::clean_series(series, missing, counts), 3u);  // 10, 10 and 20 came late
  std::ostringstream text;
  for (const sample& s : series) text << s.time << "=" << s.value << " ";
  EXPECT_EQ(text.str(), "10=1 20=2 30=3 70=7 ");
  EXPECT_EQ(counts.read, 9u);
  EXPECT_EQ(counts.duplicates, 2u);
  EXPECT_EQ(counts.missing, 3u);
}

TEST(pairing, keeps_directions_where_the_observed_hs_is_high_enough) {
  std::vector<sample> directions = {{0, 10}, {10, 20}, {20, 30}, {30, 40}};
  // hs of exactly 0.5 keeps its direction because the test is at least, 0.49 drops it, time 20 has
  // no hs sample and is dropped, and time 30 has 2.
  const std::vector<sample> hs = {{0, 0.5}, {10, 0.49}, {30, 2}};
  audit_counts counts;
  evaluate::keep_where_hs_at_least(directions, hs, 0.5, counts);
  ASSERT_EQ(directions.size(), 2u);
  EXPECT_EQ(directions[0].time, 0);
  EXPECT_EQ(directions[1].time, 30);
  EXPECT_EQ(counts.below_dir_min_hs, 2u);  // too low at 10, no hs at 20
}

TEST(pairing, turns_nautical_directions_into_ours) {
  // Each pair fits 270 − nautical brought into [0, 360): 300 gives −30 and so 330; −90 gives 360
  // and 630 gives −360, both of which become 0.
  const double cases[][2] = {{0, 270}, {90, 180}, {270, 0}, {300, 330}, {-90, 0}, {630, 0}};
  for (const auto& c : cases) EXPECT_EQ(evaluate::cartesian_from_nautical(c[0]), c[1]) << c[0];
}

// Names are compared first, with case and a leading NDBC prefix set aside, wherever the stations
// lie; otherwise the nearest model station within the limit is taken, and the first one listed
// wins a tie.
TEST(pairing, matches_stations_by_name_then_by_position) {
  const std::vector<evaluate::station_place> model = {
      {"44013", 42.346, -70.651},
      {"B1", 40.0, -70.0},
      {"B2", 40.0, -70.5},
      {"far", 10.0, 10.0},
  };
  const std::vector<evaluate::station_place> obs = {
      {"NDBC_44013", 0, 0},                               // by name, wherever it is
      {"ndbc44013", 0, 0},        {"near", 40.0, -70.0},  // B1, 0 km
      {"between", 40.0, -70.25},                          // B1 and B2 equally far: B1 comes first
      {"just out", 40.0, -70.76},                         // B2 is 22.2 km away
      {"NDBC_B2", 10.0, 10.0},                            // the name wins over the nearer position
  };
  // 21.3 km limit: between is a quarter degree of longitude at 40° from both B1 and B2, 111.195 ×
  // 0.25 × cos 40° ≈ 21.2951 km, just inside; just out is 0.26° from B2, about 22.2 km, so it
  // falls beyond the limit.
  const auto matches = evaluate::match_stations(obs, model, 21.3);
  std::ostringstream text;
  for (const evaluate::station_match& m : matches) {
    text << (m.how == evaluate::matched_by::name       ? "name "
             : m.how == evaluate::matched_by::position ? "position "
                                                       : "none ");
    // m.model indexes the model list and is read only when there is a match.
    if (m.how != evaluate::matched_by::none) text << model[m.model].name;
    if (m.how == evaluate::matched_by::position) text << " " << m.distance_km;
    text << "; ";
  }
  EXPECT_EQ(text.str(),
            "name 44013; name 44013; position B1 0; position B1 21.2951; none ; name B2; ");
  // One degree along the equator is 111.195 km, the length a sphere of radius 6371 km gives.
  EXPECT_NEAR(evaluate::distance_km({"", 0, 0}, {"", 0, 1}), 111.195, 1e-3);
}

TEST(pairing, refuses_two_model_stations_of_one_name) {
  const std::vector<evaluate::station_place> model = {{"NDBC_44013", 0, 0}, {"44013", 1, 1}};
  try {
    // The clash between model names is found even when there are no observations to match.
    evaluate::match_stations({}, model, 5);
    FAIL() << "matched";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "model stations NDBC_44013 and 44013 have the same name once case and a leading "
                 "NDBC_ are set aside");
  }
}

}  // namespace
