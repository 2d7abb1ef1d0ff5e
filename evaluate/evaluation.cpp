/*
 * Compares every model with the observations, one quantity at a time, writing stats.csv,
 * peaks.csv, pairs-audit.csv and, with --pairs, pairs.csv through output_files; run_evaluation
 * then adds report.html and commits the set. run() reads all inputs, begins the files and calls
 * evaluate_quantity for each model and observed quantity. That call matches stations, loads and
 * cleans both series, pairs them, and feeds the pairs to the audit, scoring, peak and page steps.
 * Buffers shared between steps (line_, the sorted values, station_months_) mean
 * write_station_scores must run for a station before add_to_page. Per-station pairs are also
 * pooled by month for the ALL rows.
 */
#include "evaluate/evaluation.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "evaluate/inputs.hpp"
#include "evaluate/output_files.hpp"
#include "evaluate/peaks.hpp"
#include "evaluate/quantities.hpp"
#include "evaluate/report_page.hpp"
#include "evaluate/statistics.hpp"
#include "outdir/output_directory.hpp"
#include "runtime/stop_requests.hpp"

namespace evaluate {

namespace {

// The columns after n follow the index order of scores::values, which write_scores_row emits one
// by one.
constexpr std::string_view stats_header =
    "model,quantity,station,period,n,obs_mean,model_mean,obs_std,model_std,bias,rmse,urmse,mae,"
    "max_error,si,cc,slope,intercept,nse,willmott,obs_p50,obs_p90,obs_p95,obs_p99,model_p50,"
    "model_p90,model_p95,model_p99\n";
constexpr std::string_view peaks_header =
    "model,station,obs_time,obs_value,model_time,model_value,ratio,lag_hours\n";
// The count columns follow the order of the loop in write_audit_row.
constexpr std::string_view audit_header =
    "model,quantity,station,model_station,matched_by,distance_km,read,missing,outside_span,"
    "in_gap,below_dir_min_hs,paired,duplicates\n";
constexpr std::string_view pairs_header = "model,quantity,station,time,obs_value,model_value\n";

// SIGINT or SIGTERM: the run ends where it stands, the directory as it was.
void stop_if_requested() {
  // Polled once per observation station and once just before the commit. The thrown status is
  // stop_requested's nonzero value.
  if (const int status = runtime::stop_requested(); status != 0)
    throw evaluation_failure{status, "interrupted; the output directory is left as it was"};
}

void warn(const std::string& text) {
  std::fprintf(stderr, "quillmore-evaluate: warning: %s\n", text.c_str());
}

// %.6g (to_chars writes what printf does, without the locale); 0 for either zero.
void append_number(std::string& out, double value) {
  // Turns -0 into +0, so a negative zero prints as "0". Forty characters hold any double at six
  // significant digits.
  if (value == 0) value = 0;
  char text[40];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  out.append(text, written.ptr);
}

void append_statistic(std::string& out, const statistic& value) {
  // The comma comes first even without a value, so an absent statistic still keeps its column as
  // an empty field.
  out += ',';
  if (value) append_number(out, *value);
}

// Months are year·12 + month − 1.
std::string month_text(int month) {
  char text[16];
  // Undoes the encoding: month 24254 is 2021·12 + 2, so it prints as "2021-03".
  std::snprintf(text, sizeof text, "%04d-%02d", month / 12, month % 12 + 1);
  return text;
}

// The statistics of one group of pairs, in the column order of stats.csv
// after n.
struct scores {
  // The 23 entries are: 0–14 obs_mean through willmott, 15–18 the observed p50, p90, p95 and p99,
  // and 19–22 the model's. Later code reads them by index: 4 bias, 5 rmse, 9 si, 10 cc, 11 slope,
  // 12 intercept.
  std::size_t n = 0;
  std::array<statistic, 23> values{};
};

scores score(std::span<const pair_chunk> chunks, bool circular) {
  scores out;
  if (circular) {
    // Directions get only bias, rmse, mae and max_error (indices 4, 5, 7, 8). The rest stay empty,
    // and print_tables uses that emptiness to tell a direction row.
    const direction_moments s = circular_moments(chunks);
    out.n = s.n;
    out.values[4] = direction_bias(s);
    out.values[5] = direction_rmse(s);
    out.values[7] = direction_mae(s);
    out.values[8] = direction_max_error(s);
    return out;
  }
  const pair_moments s = scalar_moments(chunks);
  out.n = s.n;
  // The braced list sets the first 15 entries and value-initialises slots 15–22, which
  // set_percentiles fills afterwards.
  out.values = {obs_mean(s), model_mean(s), obs_std(s),   model_std(s), bias(s),
                rmse(s),     urmse(s),      mae(s),       max_error(s), si(s),
                cc(s),       slope(s),      intercept(s), nse(s),       willmott(s)};
  return out;
}

void set_percentiles(scores& out, const std::array<statistic, 4>& obs,
                     const std::array<statistic, 4>& model) {
  for (std::size_t k = 0; k < 4; ++k) {
    out.values[15 + k] = obs[k];
    out.values[19 + k] = model[k];
  }
}

// The month of each time in turn, for times in increasing order: the
// calendar is consulted once a month, not once a time.
class month_finder {
 public:
  int month_of(std::int64_t time) {
    // Recomputes only when the time leaves the cached [start_, end_) month.
    if (time < start_ || time >= end_) {
      std::int64_t days = time / 86400;
      // Floors the day for times before zero. Time −1 gives day −1, not 0, since integer division
      // truncates toward zero.
      if (time % 86400 < 0) --days;
      int year = 0, month = 0, day = 0;
      imeds::civil_from_days(days, year, month, day);
      month_ = year * 12 + month - 1;
      start_ = imeds::days_from_civil(year, month, 1) * 86400;
      end_ = (month == 12 ? imeds::days_from_civil(year + 1, 1, 1)
                          : imeds::days_from_civil(year, month + 1, 1)) *
             86400;
    }
    return month_;
  }

 private:
  // start_ above end_ makes the cached interval empty, so the first call always computes.
  std::int64_t start_ = 1, end_ = 0;
  int month_ = 0;
};

// Pooled pairs of one model and quantity, by month, in blocks of a fixed
// size so that the pool never holds more than a block of spare room.
class pair_pool {
 public:
  // 65536 pairs per block. Only the first size entries of each block's arrays hold data.
  static constexpr std::size_t block_size = std::size_t{1} << 16;
  struct block {
    std::unique_ptr<double[]> obs{new double[block_size]};
    std::unique_ptr<double[]> model{new double[block_size]};
    std::size_t size = 0;
  };

  // Copies equal-length obs and model spans into the month's last block, opening new blocks as
  // each fills. With 65530 already in the last block, adding 10 puts 6 there and 4 in a new one.
  // Each block owns its arrays through unique_ptr, so spans into them survive the vector growing.
  void add(int month, std::span<const double> obs, std::span<const double> model) {
    std::vector<block>& blocks = months_[month];
    for (std::size_t at = 0; at < obs.size();) {
      if (blocks.empty() || blocks.back().size == block_size) blocks.emplace_back();
      block& b = blocks.back();
      const std::size_t count = std::min(block_size - b.size, obs.size() - at);
      std::copy_n(obs.begin() + static_cast<std::ptrdiff_t>(at), count, b.obs.get() + b.size);
      std::copy_n(model.begin() + static_cast<std::ptrdiff_t>(at), count, b.model.get() + b.size);
      b.size += count;
      at += count;
    }
  }
  std::map<int, std::vector<block>>& months() { return months_; }

 private:
  // A std::map, so months come out in increasing order. write_pool_scores walks it three times and
  // relies on the same order each time.
  std::map<int, std::vector<block>> months_;
};

struct summary_row {
  std::string quantity, station, model;
  scores all;
};

struct peak_summary {
  std::string station, model;
  std::size_t storms = 0;
  double ratio_sum = 0;
  std::size_t ratios = 0;
  double lag_sum = 0;
  std::size_t lags = 0;
};

class evaluation {
 public:
  evaluation(const settings& options, output_files& out) : options_(options), out_(out) {}

  void run();
  void print_tables() const;
  // The page's records, once run() is done.
  page_run page();

 private:
  void evaluate_quantity(const model_input& model, const side& model_side,
                         const std::string& quantity);
  void write_station_scores(const std::string& model, const std::string& quantity,
                            const std::string& station, const pairs& paired, bool circular,
                            pair_pool& pool);
  void write_pool_scores(const std::string& model, const std::string& quantity, pair_pool& pool,
                         bool circular);
  void write_scores_row(const std::string& model, const std::string& quantity,
                        const std::string& station, const std::string& period,
                        const scores& values);
  void write_audit_row(const std::string& model, const std::string& quantity,
                       const std::string& station, const std::string& model_station,
                       const station_match& match, const audit_counts& counts);
  void add_to_page(const std::string& quantity, std::size_t obs_index, const side_station& station,
                   bool circular, std::span<const imeds::sample> obs,
                   std::span<const imeds::sample> model, const std::string& model_station,
                   const pairs& paired, std::vector<storm_peak> peaks);
  void load_clean(const side& from, const side_station& station, std::vector<imeds::sample>& out,
                  audit_counts& counts, const std::string& what, bool observed);

  const settings& options_;
  output_files& out_;
  side obs_;
  // Handles from output_files::begin. pairs_file_ is meaningful only when write_pairs is set.
  std::size_t stats_file_ = 0, peaks_file_ = 0, audit_file_ = 0, pairs_file_ = 0;
  // One reusable buffer for every CSV row written.
  std::string line_;
  std::string audit_text_;  // of the quantity in progress, for a failure report
  std::vector<summary_row> summary_;
  std::vector<peak_summary> peak_summaries_;
  std::vector<std::string> quantities_;
  std::vector<double> scratch_obs_, scratch_model_;  // values to select from, reused
  std::vector<std::size_t> month_starts_;            // of the station in progress
  sorted_values sorted_obs_, sorted_model_;          // its pairs' values, in order
  // For the page.
  std::size_t model_index_ = 0;  // the model in progress
  page_run page_;
  // Maps (quantity, station) to an index in page_.stations, so each observed station gets one page
  // entry that all models append to.
  std::map<std::pair<std::string, std::string>, std::size_t> page_stations_;
  std::vector<page_month> station_months_;  // of the station just scored
  statistic station_slope_, station_intercept_;
};

void evaluation::load_clean(const side& from, const side_station& station,
                            std::vector<imeds::sample>& out, audit_counts& counts,
                            const std::string& what, bool observed) {
  load_station(from, station, out);
  if (observed) {
    // Shifted, then only the window's.
    std::size_t kept = 0;
    for (imeds::sample s : out) {
      s.time += options_.obs_shift;
      if ((options_.from && s.time < *options_.from) || (options_.to && s.time > *options_.to))
        continue;
      out[kept++] = s;
    }
    out.resize(kept);
  }
  // clean_series adds to counts and returns how many values were out of time order.
  const std::uint64_t out_of_order = clean_series(out, options_.missing, counts);
  if (out_of_order > 0)
    warn(what + " station " + station.name + ": " + std::to_string(out_of_order) +
         " value(s) out of time order; sorted");
}

void evaluation::run() {
  // Every input, the models' too, is read before the first output file is begun.
  obs_ = read_side(options_.obs_paths, options_.quantities);
  for (const auto& [quantity, stations] : obs_.stations) quantities_.push_back(quantity);
  std::sort(quantities_.begin(), quantities_.end(), quantity_before);
  // Only the observed hs serves --dir-min-hs, so its absence is refused before any output is
  // begun.
  if (options_.dir_min_hs && obs_.stations.count("hs") == 0)
    throw evaluation_failure{2, "--dir-min-hs needs the observed hs: no observation file of hs"};
  std::vector<side> models;
  for (const model_input& model : options_.models)
    models.push_back(read_side(model.paths, options_.quantities));

  stats_file_ = out_.begin("stats.csv");
  peaks_file_ = out_.begin("peaks.csv");
  audit_file_ = out_.begin("pairs-audit.csv");
  out_.write(stats_file_, stats_header);
  out_.write(peaks_file_, peaks_header);
  out_.write(audit_file_, audit_header);
  if (options_.write_pairs) {
    pairs_file_ = out_.begin("pairs.csv");
    out_.write(pairs_file_, pairs_header);
  }
  // Models go in command-line order and quantities in quantity_before order. An observed quantity
  // a model lacks is skipped with a warning, and a model quantity nobody observed is never
  // visited.
  for (std::size_t k = 0; k < options_.models.size(); ++k) {
    model_index_ = k;
    for (const std::string& quantity : quantities_) {
      if (models[k].stations.count(quantity) == 0) {
        warn("model " + options_.models[k].name + " has no " + quantity +
             " file: its observations are not compared");
        continue;
      }
      evaluate_quantity(options_.models[k], models[k], quantity);
    }
  }
}

void evaluation::evaluate_quantity(const model_input& model, const side& model_side,
                                   const std::string& quantity) {
  // Both at() calls succeed: quantities_ came from obs_, and run() checked the model side.
  const std::vector<side_station>& obs_stations = obs_.stations.at(quantity);
  const std::vector<side_station>& model_stations = model_side.stations.at(quantity);
  std::vector<station_place> obs_places, model_places;
  for (const side_station& s : obs_stations)
    obs_places.push_back({s.name, s.latitude, s.longitude});
  for (const side_station& s : model_stations)
    model_places.push_back({s.name, s.latitude, s.longitude});
  std::vector<station_match> matches;
  try {
    // matches[k] belongs to obs_stations[k], and match.model indexes model_stations.
    matches = match_stations(obs_places, model_places, options_.match_km);
  } catch (const std::runtime_error& e) {
    throw evaluation_failure{2, "model " + model.name + ", " + quantity + ": " + e.what()};
  }
  // dir is always treated as angles; other quantities only when named by --circular.
  const bool circular = quantity == "dir" ||
                        std::find(options_.circular.begin(), options_.circular.end(), quantity) !=
                            options_.circular.end();
  pairing_rules rules = options_.rules;
  rules.circular = circular;

  // Reset per quantity, because a failure message quotes only this quantity's audit.
  audit_text_.clear();
  pair_pool pool;
  // Marks model stations some observation station used, so the rest get their own audit rows after
  // the loop.
  std::vector<bool> model_used(model_stations.size(), false);
  std::vector<imeds::sample> obs, model_series, hs;
  pairs paired;
  std::uint64_t total_paired = 0;
  for (std::size_t k = 0; k < obs_stations.size(); ++k) {
    stop_if_requested();
    const side_station& station = obs_stations[k];
    audit_counts counts;
    load_clean(obs_, station, obs, counts, "observation", true);
    if (quantity == "dir" && options_.dir_min_hs) {
      // The hs series is found by station name, shifted like the observations but not windowed,
      // and cleaned with its counts discarded. The audit row therefore counts only this dir
      // series.
      const std::vector<side_station>& hs_stations = obs_.stations.at("hs");
      const auto found =
          std::find_if(hs_stations.begin(), hs_stations.end(),
                       [&](const side_station& s) { return s.name == station.name; });
      audit_counts ignored;
      hs.clear();
      if (found != hs_stations.end()) load_station(obs_, *found, hs);
      for (imeds::sample& s : hs) s.time += options_.obs_shift;
      clean_series(hs, options_.missing, ignored);
      keep_where_hs_at_least(obs, hs, *options_.dir_min_hs, counts);
    }
    const station_match& match = matches[k];
    model_series.clear();
    if (match.how != matched_by::none) {
      model_used[match.model] = true;
      audit_counts model_counts;
      load_clean(model_side, model_stations[match.model], model_series, model_counts,
                 "model " + model.name, false);
      // Conversion applies to dir only, not to quantities named by --circular.
      if (quantity == "dir" && model.nautical)
        for (imeds::sample& s : model_series) s.value = cartesian_from_nautical(s.value);
      paired.clear();
      pair_series(obs, model_series, rules, paired, counts);
    } else {
      // An unmatched station still gets an audit row, stats rows and page entry, all with zero
      // pairs.
      paired.clear();
    }
    total_paired += paired.time.size();
    write_audit_row(model.name, quantity, station.name,
                    match.how == matched_by::none ? "" : model_stations[match.model].name, match,
                    counts);
    if (options_.write_pairs) {
      for (std::size_t i = 0; i < paired.time.size(); ++i) {
        line_ = model.name + ',' + quantity + ',' + station.name + ',' +
                imeds::time_text(paired.time[i]) + ',';
        append_number(line_, paired.obs[i]);
        line_ += ',';
        append_number(line_, paired.model[i]);
        line_ += '\n';
        out_.write(pairs_file_, line_);
      }
    }
    // Must precede add_to_page, which reads the sorted values, month records and slope this call
    // leaves behind.
    write_station_scores(model.name, quantity, station.name, paired, circular, pool);

    std::vector<storm_peak> peaks;
    if (quantity == "hs") {
      double threshold = 0;
      if (options_.peak_threshold) {
        threshold = *options_.peak_threshold;
      } else {
        // The default threshold is the 95th percentile of this station's cleaned, windowed
        // observations. With no values, it falls back to 0.
        scratch_obs_.clear();
        for (const imeds::sample& s : obs) scratch_obs_.push_back(s.value);
        threshold = percentile_in_place(scratch_obs_, 95).value_or(0);
      }
      peak_summary summary{station.name, model.name};
      peaks = storm_peaks(obs, model_series, threshold);
      for (const storm_peak& peak : peaks) {
        line_ = model.name + ',' + station.name + ',' + imeds::time_text(peak.obs_time) + ',';
        append_number(line_, peak.obs_value);
        line_ += ',';
        ++summary.storms;
        if (peak.has_model) {
          line_ += imeds::time_text(peak.model_time) + ',';
          append_number(line_, peak.model_value);
          line_ += ',';
          // A zero observed peak gets no ratio: the field stays empty and the peak is left out of
          // the mean ratio.
          if (peak.obs_value != 0) {
            const double ratio = peak.model_value / peak.obs_value;
            append_number(line_, ratio);
            summary.ratio_sum += ratio;
            ++summary.ratios;
          }
          line_ += ',';
          // Hours from the observed to the model peak. A model peak 5400 s later gives +1.5. The
          // summary adds absolute values, so early and late peaks do not cancel.
          const double lag = static_cast<double>(peak.model_time - peak.obs_time) / 3600.0;
          append_number(line_, lag);
          summary.lag_sum += std::fabs(lag);
          ++summary.lags;
        } else {
          // Leaves model_time, model_value, ratio and lag as four empty fields.
          line_ += ",,,";
        }
        line_ += '\n';
        out_.write(peaks_file_, line_);
      }
      peak_summaries_.push_back(summary);
    }
    if (options_.write_report)
      add_to_page(quantity, k, station, circular, obs, model_series,
                  match.how == matched_by::none ? "" : model_stations[match.model].name, paired,
                  std::move(peaks));
  }
  // Unused model stations are loaded only to count their values for the audit; model_series serves
  // as scratch.
  for (std::size_t i = 0; i < model_stations.size(); ++i) {
    if (model_used[i]) continue;
    audit_counts counts;
    load_clean(model_side, model_stations[i], model_series, counts, "model " + model.name, false);
    write_audit_row(model.name, quantity, "", model_stations[i].name, station_match{}, counts);
  }
  write_pool_scores(model.name, quantity, pool, circular);
  // Checked after every row of this quantity is written. substr drops the audit text's final
  // newline.
  if (total_paired == 0)
    throw evaluation_failure{2, "no observation of " + quantity + " pairs with model " +
                                    model.name + "; the audit:\n" + std::string(audit_header) +
                                    audit_text_.substr(0, audit_text_.size() - 1)};
}

void evaluation::write_audit_row(const std::string& model, const std::string& quantity,
                                 const std::string& station, const std::string& model_station,
                                 const station_match& match, const audit_counts& counts) {
  line_ = model + ',' + quantity + ',' + station + ',' + model_station + ',';
  line_ += match.how == matched_by::name       ? "name"
           : match.how == matched_by::position ? "position"
                                               : "none";
  line_ += ',';
  // The distance is written only for position matches; otherwise the field stays empty.
  if (match.how == matched_by::position) append_number(line_, match.distance_km);
  for (std::uint64_t count : {counts.read, counts.missing, counts.outside_span, counts.in_gap,
                              counts.below_dir_min_hs, counts.paired, counts.duplicates}) {
    line_ += ',';
    line_ += std::to_string(count);
  }
  line_ += '\n';
  out_.write(audit_file_, line_);
  audit_text_ += line_;
  if (options_.write_report)
    page_.audit.push_back({model_index_, quantity, station, model_station, match, counts});
}

void evaluation::add_to_page(const std::string& quantity, std::size_t obs_index,
                             const side_station& station, bool circular,
                             std::span<const imeds::sample> obs,
                             std::span<const imeds::sample> model, const std::string& model_station,
                             const pairs& paired, std::vector<storm_peak> peaks) {
  // The first model to reach a (quantity, station) creates its entry with the reduced observed
  // series; later models only append.
  const auto [found, added] =
      page_stations_.try_emplace({quantity, station.name}, page_.stations.size());
  if (added) {
    page_station s;
    s.quantity = quantity;
    s.station = station.name;
    s.obs_index = obs_index;
    s.latitude = station.latitude;
    s.longitude = station.longitude;
    s.circular = circular;
    s.obs = reduce_for_page(obs);
    page_.stations.push_back(std::move(s));
  }
  page_model_station m;
  m.model = model_index_;
  m.model_station = model_station;
  m.series = reduce_for_page(model);
  m.n = paired.time.size();
  for (std::size_t i : page_sample(paired.time, peaks)) {
    m.sample_obs.push_back(paired.obs[i]);
    m.sample_model.push_back(paired.model[i]);
  }
  if (circular) {
    // Bins of 10° from −180. A residual of −175 lands in bin 0 and one of 45 in bin 22.
    // Out-of-range bins clamp to the ends.
    m.residual_bins.assign(page_residual_bins, 0);
    for (std::size_t i = 0; i < paired.time.size(); ++i) {
      const double r = wrap_degrees(paired.model[i] - paired.obs[i]);
      const auto bin = static_cast<std::size_t>(std::max(0.0, std::floor((r + 180) / 10)));
      ++m.residual_bins[std::min(bin, page_residual_bins - 1)];
    }
  } else {
    // write_station_scores sorted them.
    m.quantiles_obs = page_quantiles_of_sorted(sorted_obs_.all);
    m.quantiles_model = page_quantiles_of_sorted(sorted_model_.all);
    m.slope = station_slope_;
    m.intercept = station_intercept_;
  }
  // Moved out, then cleared, so the next station starts from an empty vector.
  m.months = std::move(station_months_);
  station_months_.clear();
  m.peaks = std::move(peaks);
  page_.stations[found->second].models.push_back(std::move(m));
}

page_run evaluation::page() {
  // The summary: stations in their order, the pool last, models side by side.
  std::vector<std::size_t> ranks;
  for (const summary_row& row : summary_) {
    const auto found = page_stations_.find({row.quantity, row.station});
    ranks.push_back(found == page_stations_.end() ? std::numeric_limits<std::size_t>::max()
                                                  : page_.stations[found->second].obs_index);
  }
  page_run run = std::move(page_);
  run.quantities = quantities_;
  std::stable_sort(run.stations.begin(), run.stations.end(),
                   [&](const page_station& a, const page_station& b) {
                     if (a.quantity != b.quantity) return quantity_before(a.quantity, b.quantity);
                     return a.obs_index < b.obs_index;
                   });
  const auto model_of = [&](const std::string& name) {
    std::size_t k = 0;
    while (k < options_.models.size() && options_.models[k].name != name) ++k;
    return k;
  };
  // The page keeps bias, rmse, si and cc of each "all" row.
  for (const summary_row& row : summary_)
    run.summary.push_back(
        {row.quantity,
         row.station,
         model_of(row.model),
         row.all.n,
         {row.all.values[4], row.all.values[5], row.all.values[9], row.all.values[10]}});
  std::vector<std::size_t> order(summary_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A stable sort keeps the write order, which is model by model, so within a station models stay
  // in command-line order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (summary_[a].quantity != summary_[b].quantity)
      return quantity_before(summary_[a].quantity, summary_[b].quantity);
    return ranks[a] < ranks[b];
  });
  std::vector<page_summary_row> summary;
  for (std::size_t i : order) summary.push_back(std::move(run.summary[i]));
  run.summary = std::move(summary);
  for (const peak_summary& p : peak_summaries_) {
    page_peak_summary out{model_of(p.model), p.station, p.storms, {}, {}};
    // Means are left empty when no peak contributed.
    if (p.ratios > 0) out.mean_ratio = p.ratio_sum / static_cast<double>(p.ratios);
    if (p.lags > 0) out.mean_abs_lag_hours = p.lag_sum / static_cast<double>(p.lags);
    run.peaks.push_back(out);
  }
  return run;
}

void evaluation::write_scores_row(const std::string& model, const std::string& quantity,
                                  const std::string& station, const std::string& period,
                                  const scores& values) {
  line_ = model + ',' + quantity + ',' + station + ',' + period + ',' + std::to_string(values.n);
  for (const statistic& value : values.values) append_statistic(line_, value);
  line_ += '\n';
  out_.write(stats_file_, line_);
  // Only "all" rows, for stations and for ALL, feed the console and page summaries.
  if (period == "all") summary_.push_back({quantity, station, model, values});
}

void evaluation::write_station_scores(const std::string& model, const std::string& quantity,
                                      const std::string& station, const pairs& paired,
                                      bool circular, pair_pool& pool) {
  // Months are runs of the pairs, which are in time order.
  std::vector<std::pair<int, std::size_t>> months;  // month, first pair
  month_finder finder;
  // Pairs in Jan, Jan, Feb give months {(Jan,0),(Feb,2)}. end_of(0) is then 2 and end_of(1) is n,
  // which is 3.
  for (std::size_t i = 0; i < paired.time.size(); ++i) {
    const int month = finder.month_of(paired.time[i]);
    if (months.empty() || months.back().first != month) months.emplace_back(month, i);
  }
  const std::size_t n = paired.time.size();
  const auto end_of = [&](std::size_t m) {
    return m + 1 < months.size() ? months[m + 1].second : n;
  };
  std::vector<scores> month_scores;
  for (std::size_t m = 0; m < months.size(); ++m) {
    const std::size_t first = months[m].second, count = end_of(m) - first;
    const pair_chunk chunk{std::span(paired.obs).subspan(first, count),
                           std::span(paired.model).subspan(first, count)};
    month_scores.push_back(score(std::span(&chunk, 1), circular));
    // The pool receives the same month chunk, keyed by month, for the ALL rows.
    pool.add(months[m].first, chunk.obs, chunk.model);
  }
  const pair_chunk whole{paired.obs, paired.model};
  scores all = score(std::span(&whole, 1), circular);
  if (!circular) {
    // Both sides sorted once: the station's percentiles, its months' and the
    // page's quantiles are all read off them.
    month_starts_.clear();
    // sort_values sorts the whole series and each month's run. by_run keeps each month at its pair
    // positions, sorted within the run, so the same first and count select it.
    for (const auto& month : months) month_starts_.push_back(month.second);
    sort_values(paired.obs, month_starts_, sorted_obs_);
    sort_values(paired.model, month_starts_, sorted_model_);
    for (std::size_t m = 0; m < months.size(); ++m) {
      const std::size_t first = months[m].second, count = end_of(m) - first;
      set_percentiles(month_scores[m],
                      percentiles_of_sorted(std::span(sorted_obs_.by_run).subspan(first, count)),
                      percentiles_of_sorted(std::span(sorted_model_.by_run).subspan(first, count)));
    }
    set_percentiles(all, percentiles_of_sorted(sorted_obs_.all),
                    percentiles_of_sorted(sorted_model_.all));
  }
  write_scores_row(model, quantity, station, "all", all);
  for (std::size_t m = 0; m < months.size(); ++m)
    write_scores_row(model, quantity, station, month_text(months[m].first), month_scores[m]);
  if (options_.write_report) {
    station_months_.clear();
    for (std::size_t m = 0; m < months.size(); ++m)
      station_months_.push_back({months[m].first, month_scores[m].n, month_scores[m].values[4],
                                 month_scores[m].values[5]});
    // Slope and intercept sit at indices 11 and 12 of scores::values.
    station_slope_ = all.values[11];
    station_intercept_ = all.values[12];
  }
}

void evaluation::write_pool_scores(const std::string& model, const std::string& quantity,
                                   pair_pool& pool, bool circular) {
  // Spans point straight into the pool's blocks; no pair values are copied.
  std::vector<pair_chunk> every;
  std::vector<scores> month_scores;
  for (auto& [month, blocks] : pool.months()) {
    std::vector<pair_chunk> chunks;
    for (const pair_pool::block& b : blocks)
      chunks.push_back({std::span<const double>(b.obs.get(), b.size),
                        std::span<const double>(b.model.get(), b.size)});
    month_scores.push_back(score(chunks, circular));
    every.insert(every.end(), chunks.begin(), chunks.end());
  }
  scores all = score(every, circular);
  if (!circular) {
    // Selected where they lie, without a copy of the pool.
    std::vector<std::span<const double>> obs_runs, model_runs;
    std::vector<std::size_t> month_starts;
    for (auto& [month, blocks] : pool.months()) {
      // Starts index runs (blocks), not values. Months of 2 blocks and 1 block give {0, 2}.
      month_starts.push_back(obs_runs.size());
      for (const pair_pool::block& b : blocks) {
        obs_runs.emplace_back(b.obs.get(), b.size);
        model_runs.emplace_back(b.model.get(), b.size);
      }
    }
    std::vector<std::array<statistic, 4>> obs_months, model_months;
    std::array<statistic, 4> obs_all, model_all;
    percentiles_of_groups(obs_runs, month_starts, obs_months, obs_all);
    percentiles_of_groups(model_runs, month_starts, model_months, model_all);
    for (std::size_t m = 0; m < month_scores.size(); ++m)
      set_percentiles(month_scores[m], obs_months[m], model_months[m]);
    set_percentiles(all, obs_all, model_all);
  }
  // ALL rows are written after every station of the quantity.
  write_scores_row(model, quantity, "ALL", "all", all);
  std::size_t m = 0;
  // m follows the same map order that filled month_scores.
  for (const auto& [month, blocks] : pool.months())
    write_scores_row(model, quantity, "ALL", month_text(month), month_scores[m++]);
}

std::string console_number(const statistic& value) {
  // "-" marks a missing statistic. Four significant digits are used for the console, and −0 prints
  // as 0.
  if (!value) return "-";
  double v = *value;
  if (v == 0) v = 0;
  char text[40];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

void print_table(const std::vector<std::string>& head,
                 const std::vector<std::vector<std::string>>& rows, std::size_t text_columns) {
  // Each column is as wide as its widest cell or heading. Rows must have no more cells than head.
  std::vector<std::size_t> widths(head.size());
  for (std::size_t c = 0; c < head.size(); ++c) widths[c] = head[c].size();
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  const auto print_row = [&](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      const std::string pad(widths[c] - row[c].size(), ' ');
      // The first text_columns columns are left-aligned, with no trailing pad on the last cell of
      // a row; the rest are right-aligned.
      line += c < text_columns ? row[c] + (c + 1 < row.size() ? pad : "") : pad + row[c];
    }
    std::printf("%s\n", line.c_str());
  };
  print_row(head);
  for (const auto& row : rows) print_row(row);
}

void evaluation::print_tables() const {
  bool first = true;
  for (const std::string& quantity : quantities_) {
    std::vector<std::vector<std::string>> rows;
    // Stations in their order, ALL last; models in command-line order within each.
    std::vector<std::string> stations;
    for (const summary_row& row : summary_)
      if (row.quantity == quantity &&
          std::find(stations.begin(), stations.end(), row.station) == stations.end())
        stations.push_back(row.station);
    // Moves ALL to the end, keeping the other stations in first-seen order.
    std::stable_partition(stations.begin(), stations.end(),
                          [](const std::string& s) { return s != "ALL"; });
    for (const std::string& station : stations)
      for (const model_input& model : options_.models)
        for (const summary_row& row : summary_)
          if (row.quantity == quantity && row.station == station && row.model == model.name) {
            // Only direction scores leave both cc and obs_mean empty; those rows show "-" for si
            // and cc.
            const bool circular =
                row.all.values[10] == std::nullopt && row.all.values[0] == std::nullopt;
            rows.push_back({station, model.name, std::to_string(row.all.n),
                            console_number(row.all.values[4]), console_number(row.all.values[5]),
                            circular ? "-" : console_number(row.all.values[9]),
                            circular ? "-" : console_number(row.all.values[10])});
          }
    if (rows.empty()) continue;
    if (!first) std::printf("\n");
    first = false;
    std::printf("%s\n", quantity.c_str());
    print_table({"station", "model", "n", "bias", "rmse", "si", "cc"}, rows, 2);
  }
  // Peak summaries exist only when hs was evaluated.
  if (peak_summaries_.empty()) return;
  std::vector<std::vector<std::string>> rows;
  for (const peak_summary& p : peak_summaries_) {
    statistic ratio, lag;
    if (p.ratios > 0) ratio = p.ratio_sum / static_cast<double>(p.ratios);
    if (p.lags > 0) lag = p.lag_sum / static_cast<double>(p.lags);
    rows.push_back(
        {p.station, p.model, std::to_string(p.storms), console_number(ratio), console_number(lag)});
  }
  std::printf("\nstorm peaks (hs)\n");
  print_table({"station", "model", "storms", "mean_ratio", "mean_abs_lag_h"}, rows, 2);
}

}  // namespace

int run_evaluation(const settings& options) {
  // Installed first, so a signal during reading is already seen by stop_if_requested.
  runtime::catch_stop_requests();
  output_files out(options.out_dir);
  evaluation run(options, out);
  run.run();
  if (options.write_report) {
    const std::string page = make_report_page(run.page(), options);
    out.write(out.begin("report.html"), page);
  }
  // The last poll before the commit. A signal after it no longer discards the new set.
  stop_if_requested();
  // commit returns the names of files an earlier run left behind and that were removed.
  for (const std::string& name : out.commit())
    std::fprintf(stderr,
                 "quillmore-evaluate: removed %s (an earlier run wrote it; this one did not)\n",
                 name.c_str());
  // Tables are printed only once the output set is committed.
  run.print_tables();
  // A stop that came during the commit still ends with its signal status, though the new set is in
  // place.
  if (const int status = runtime::stop_requested(); status != 0) {
    std::fprintf(stderr,
                 "quillmore-evaluate: interrupted during the commit, which was finished first: "
                 "%s holds the new set\n",
                 options.out_dir.c_str());
    return status;
  }
  // A failed flush or write error on stdout turns success into status 2.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
}

}  // namespace evaluate
