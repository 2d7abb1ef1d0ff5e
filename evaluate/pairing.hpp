// evaluate/pairing.hpp
//
// Pairing: which observation meets which model value, and why the others
// meet none. Kept apart from scoring: the audit comes from here, the tables
// from statistics.hpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imeds/series.hpp"

namespace evaluate {

// Per model, quantity and station: where every observation read went.
// read = duplicates + missing + below_dir_min_hs + outside_span + in_gap + paired.
struct audit_counts {
  std::uint64_t read = 0;
  std::uint64_t missing = 0;
  std::uint64_t duplicates = 0;  // a second value at a time already seen: the first is kept
  std::uint64_t outside_span = 0;
  std::uint64_t in_gap = 0;
  std::uint64_t below_dir_min_hs = 0;
  std::uint64_t paired = 0;
};

// Values that stand for "no value": -999 (however spelled), NaN and the
// infinities (asterisk fields read as NaN), and those given with --missing.
struct missing_values {
  std::vector<double> extra;
  bool is_missing(double value) const;
};

// A series as it goes into pairing: present values only, in time order, one
// per time (the first of several). Returns how many samples came out of
// order (they are sorted); counts read, missing and duplicates.
std::uint64_t clean_series(std::vector<imeds::sample>& samples, const missing_values& missing,
                           audit_counts& counts);

enum class pairing_method { interpolate, nearest };

struct pairing_rules {
  pairing_method method = pairing_method::interpolate;
  std::int64_t max_gap = 3 * 3600;   // interpolate: model samples at most this far apart
  std::int64_t tolerance = 30 * 60;  // nearest: a model sample at most this far away
  bool circular = false;             // angles in degrees: interpolated along the shorter arc
};

struct pairs {
  std::vector<std::int64_t> time;
  std::vector<double> obs;
  std::vector<double> model;
  void clear() {
    time.clear();
    obs.clear();
    model.clear();
  }
};

// Pairs clean observations with a clean model series (clean_series), adding
// to `out` and counting outside_span, in_gap and paired.
//   interpolate: a model sample exactly at t is taken as it is; else the
//     value linearly interpolated between the samples just before and just
//     after t when they are at most max_gap apart (outside the model's first
//     and last sample: outside_span; further apart: in_gap).
//   nearest: the nearest model sample within the tolerance, the earlier on a
//     tie (none: outside_span when t is outside the model's span, else in_gap).
void pair_series(std::span<const imeds::sample> obs, std::span<const imeds::sample> model,
                 const pairing_rules& rules, pairs& out, audit_counts& counts);

// Keeps the direction observations at times where the observed hs is at
// least min_hs (both clean), counting the others as below_dir_min_hs.
void keep_where_hs_at_least(std::vector<imeds::sample>& directions,
                            std::span<const imeds::sample> hs, double min_hs, audit_counts& counts);

// Directions: the nautical convention (where waves come from, clockwise from
// north) turned into ours (where they travel to, counter-clockwise from
// east): 270 − d, in [0, 360).
double cartesian_from_nautical(double degrees);

// Stations.
struct station_place {
  std::string name;
  double latitude = 0;
  double longitude = 0;
};

// Upper case, a leading NDBC_ or NDBC removed: NDBC_44013, ndbc44013 and
// 44013 are one station.
std::string normalised_station_name(std::string_view name);

// Great-circle distance in km (a sphere of radius 6371 km).
double distance_km(const station_place& a, const station_place& b);

enum class matched_by { none, name, position };

struct station_match {
  matched_by how = matched_by::none;
  std::size_t model = 0;  // index into the model stations
  double distance_km = 0;
};

// For every observation station: the model station of the same normalised
// name, else the nearest within max_km (the first in file order on a tie).
// Two model stations of one normalised name throw std::runtime_error naming
// them.
std::vector<station_match> match_stations(std::span<const station_place> obs,
                                          std::span<const station_place> model, double max_km);

}  // namespace evaluate
