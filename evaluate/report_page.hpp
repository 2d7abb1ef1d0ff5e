// evaluate/report_page.hpp
//
// What the skill page (report.html) shows of one run, and the call that makes
// the page from it. The run fills these records station by station as it
// scores them; what is drawn is already reduced here (series to about 2,000
// points, scatters to at most 5,000 pairs), while every statistic on the page
// comes from every pair.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "evaluate/pairing.hpp"
#include "evaluate/peaks.hpp"
#include "evaluate/settings.hpp"
#include "evaluate/statistics.hpp"

namespace evaluate {

// At most this many pairs of a station and model drawn in its scatter.
inline constexpr std::size_t page_scatter_pairs = 5000;
// Buckets of a drawn series (two points each at most).
inline constexpr std::size_t page_buckets = 1000;
// Directions: residual histogram bins over (−180, 180].
inline constexpr std::size_t page_residual_bins = 36;

// A series as drawn: times in minutes since 1970; NaN where it has a gap.
struct page_series {
  std::vector<std::int64_t> minutes;
  std::vector<double> values;
};

struct page_month {
  int month = 0;  // year·12 + month − 1
  std::size_t n = 0;
  statistic bias, rmse;
};

// One model at one station of one quantity.
struct page_model_station {
  std::size_t model = 0;  // index into the run's models
  std::string model_station;
  page_series series;
  std::vector<double> sample_obs, sample_model;        // the scatter's pairs
  std::vector<double> quantiles_obs, quantiles_model;  // percentiles 1..99 (scalars)
  std::vector<std::uint64_t> residual_bins;            // circular quantities
  std::vector<page_month> months;
  std::vector<storm_peak> peaks;
  std::size_t n = 0;
  statistic slope, intercept;
};

struct page_station {
  std::string quantity, station;
  std::size_t obs_index = 0;  // the station's place among the quantity's
  double latitude = 0, longitude = 0;
  bool circular = false;
  page_series obs;
  std::vector<page_model_station> models;
};

// A row of the summary: bias, rmse, si and cc over the whole window.
struct page_summary_row {
  std::string quantity, station;  // station "ALL": the pool
  std::size_t model = 0;
  std::size_t n = 0;
  std::array<statistic, 4> values;
};

struct page_audit_row {
  std::size_t model = 0;
  std::string quantity, station, model_station;  // station empty: a model station unmatched
  station_match match;
  audit_counts counts;
};

struct page_peak_summary {
  std::size_t model = 0;
  std::string station;
  std::size_t storms = 0;
  statistic mean_ratio, mean_abs_lag_hours;
};

struct page_run {
  std::vector<std::string> quantities;  // in the tables' order
  std::vector<page_station> stations;   // by quantity, then observation order
  std::vector<page_summary_row> summary;
  std::vector<page_audit_row> audit;
  std::vector<page_peak_summary> peaks;
};

// Reduces a clean series (times in seconds) for drawing.
page_series reduce_for_page(std::span<const imeds::sample> samples);

// The drawn pairs of a station and model: all of them up to
// page_scatter_pairs, else an evenly spaced choice (the same every run) that
// keeps every pair at a storm's observed peak time.
std::vector<std::size_t> page_sample(std::span<const std::int64_t> times,
                                     std::span<const storm_peak> peaks);

// Percentiles 1 to 99 of the values (numpy's default rule).
std::vector<double> page_quantiles(std::span<const double> values);
// The same of values already in ascending order.
std::vector<double> page_quantiles_of_sorted(std::span<const double> sorted);

// The whole page.
std::string make_report_page(const page_run& run, const settings& options);

}  // namespace evaluate
