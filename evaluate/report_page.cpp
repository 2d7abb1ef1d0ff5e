// evaluate/report_page.cpp
//
// report.html of quillmore-evaluate: one JSON block for the run (models,
// options, definitions, the summary, the storm-peak summary, the audit, the
// stations) and one per station and quantity (its series as drawn, the
// scatter's pairs, quantiles, months, peaks), so that the page reads a
// station's data only when it shows it; a fixed body, and the page's fixed
// script (report_page.js). Numbers are written to 6 significant digits, as
// the tables write them, and drawn points (series, scatters) to 4, finer
// than a pixel, so that the page is the same on every system and small.
#include "evaluate/report_page.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

#include "report/bucket_reducer.hpp"
#include "report/json_writer.hpp"
#include "report/page.hpp"

namespace evaluate {

namespace page_assets {
// The script text of the page, set as page.script by make_report_page.
std::string_view report_page_js();
}

// Times go to the reducer in whole minutes, so a drawn series spans its first to last minute in
// page_buckets buckets; each sample goes to value column 0, the one read back.
page_series reduce_for_page(std::span<const imeds::sample> samples) {
  page_series out;
  // No samples: empty minutes and values, and no reducer, which would need a first and last time.
  if (samples.empty()) return out;
  // Floors toward minus infinity, unlike plain division: 90 s is minute 1, −60 s is minute −1 and
  // −61 s is minute −2, so every minute holds the same 60 seconds.
  const auto minute = [](std::int64_t seconds) {
    return seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
  };
  report::bucket_reducer reducer(minute(samples.front().time), minute(samples.back().time),
                                 page_buckets, 1);
  for (const imeds::sample& s : samples) reducer.add(minute(s.time), 0, s.value);
  report::reduced_series reduced = reducer.result();
  out.minutes = std::move(reduced.times);
  out.values = std::move(reduced.values[0]);
  return out;
}

// With more pairs than page_scatter_pairs, exactly that many indices come out, in ascending order:
// the pairs at storm peaks, then the remaining room filled evenly from the others.
std::vector<std::size_t> page_sample(std::span<const std::int64_t> times,
                                     std::span<const storm_peak> peaks) {
  const std::size_t n = times.size();
  std::vector<std::size_t> chosen;
  if (n <= page_scatter_pairs) {
    for (std::size_t i = 0; i < n; ++i) chosen.push_back(i);
    return chosen;
  }
  std::vector<std::size_t> kept;  // the pairs at the storms' peaks, in order
  for (const storm_peak& p : peaks) {
    // Only a pair at exactly the peak's observed time is kept; times must be ascending for
    // lower_bound, and a peak with no pair at its time adds nothing.
    const auto at = std::lower_bound(times.begin(), times.end(), p.obs_time);
    if (at != times.end() && *at == p.obs_time)
      kept.push_back(static_cast<std::size_t>(at - times.begin()));
  }
  // The loop below walks kept in step with i, so it must be ascending and free of repeats; past
  // the limit the earliest kept pairs stay.
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  if (kept.size() > page_scatter_pairs) kept.resize(page_scatter_pairs);
  // The others evenly spaced among the pairs not kept, the first one first.
  const std::size_t others = n - kept.size();
  const std::size_t room = page_scatter_pairs - kept.size();
  std::size_t next_kept = 0, rank = 0, taken = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (next_kept < kept.size() && kept[next_kept] == i) {
      chosen.push_back(i);
      ++next_kept;
      continue;
    }
    // rank counts the pairs not kept, and the taken-th other is taken at rank ⌊taken·others/room⌋.
    // Since n exceeds page_scatter_pairs, others exceeds room, so successive targets differ by at
    // least one and each is reached: with others 10,000 and room 4,990 the ranks are 0, 2, 4, 6, …
    // until room pairs are taken.
    if (taken < room && rank == taken * others / room) {
      chosen.push_back(i);
      ++taken;
    }
    ++rank;
  }
  return chosen;
}

// Sorts a copy, leaving values in their order.
std::vector<double> page_quantiles(std::span<const double> values) {
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  return page_quantiles_of_sorted(sorted);
}

// Empty input gives no percentiles; otherwise exactly 99, for p = 1 … 99.
std::vector<double> page_quantiles_of_sorted(std::span<const double> sorted) {
  std::vector<double> out;
  if (sorted.empty()) return out;
  for (int p = 1; p <= 99; ++p) {
    // Fractional rank between order statistics: with n = 5 and p = 30, h = 1.2, giving sorted[1] +
    // 0.2·(sorted[2] − sorted[1]); high is clamped so that n = 1 (h = 0) never reads past the end.
    const double h = static_cast<double>(sorted.size() - 1) * p / 100.0;
    const auto low = static_cast<std::size_t>(std::floor(h));
    const std::size_t high = std::min(low + 1, sorted.size() - 1);
    out.push_back(sorted[low] + (h - static_cast<double>(low)) * (sorted[high] - sorted[low]));
  }
  return out;
}

namespace {

// `value` to `digits` significant digits, as printf rounds it (to_chars is
// printf's %g without the locale, and many times faster for the page's
// hundreds of thousands of numbers).
double significant(double value, int digits) {
  // NaN and the infinities pass through unrounded.
  if (!std::isfinite(value)) return value;
  char text[40];
  // General format with digits as the precision, like %.*g: 1234567 to 6 digits is written
  // 1.23457e+06 and read back as 1234570.
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
  double rounded = 0;
  std::from_chars(text, written.ptr, rounded);
  // A −0 result is returned as +0, so the page never shows −0.
  return rounded == 0 ? 0 : rounded;
}

void number(report::json_writer& w, double value) { w.number(significant(value, 6)); }
void drawn_number(report::json_writer& w, double value) { w.number(significant(value, 4)); }

// An empty statistic is written as JSON null rather than a number.
void number(report::json_writer& w, const statistic& value) {
  if (value)
    number(w, *value);
  else
    w.null();
}

std::string month_text(int month) {
  char text[16];
  // month holds year·12 + month − 1: 14 gives year 1, month 3, written 0001-03.
  std::snprintf(text, sizeof text, "%04d-%02d", month / 12, month % 12 + 1);
  return text;
}

// The largest unit that divides the duration exactly, in the forms parse_duration reads: 5400
// gives 90m, −7200 gives −2h, 0 gives 0s.
std::string duration_text(std::int64_t seconds) {
  const std::int64_t size = seconds < 0 ? -seconds : seconds;
  std::string sign = seconds < 0 ? "-" : "";
  if (size != 0 && size % 86400 == 0) return sign + std::to_string(size / 86400) + "d";
  if (size != 0 && size % 3600 == 0) return sign + std::to_string(size / 3600) + "h";
  if (size != 0 && size % 60 == 0) return sign + std::to_string(size / 60) + "m";
  return sign + std::to_string(size) + "s";
}

std::string real_text(double value) {
  char text[40];
  // Six significant digits, like the page's numbers: 0.1 stays 0.1, 12345678 becomes 1.23457e+07.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Each statistic's definition, as in statistics.hpp: name, formula, range,
// best value (empty: none).
struct definition {
  std::string_view name, formula, range, best;
};
// Written in this order as [name, formula, range, best] arrays under the run's definitions key.
constexpr definition definitions[] = {
    {"n", "the number of pairs (o observed, m model)", "0, 1, 2, …", ""},
    {"bias",
     "mean(m − o); directions: the circular mean of r = m − o wrapped into (−180, 180], "
     "atan2(mean sin r, mean cos r)",
     "(−∞, ∞); directions (−180, 180]", "0"},
    {"rmse", "√mean((m − o)²); directions √mean(r²)", "[0, ∞); directions [0, 180]", "0"},
    {"urmse", "√mean(((m − o) − bias)²)", "[0, ∞)", "0"},
    {"mae", "mean|m − o|; directions mean|r|", "[0, ∞); directions [0, 180]", "0"},
    {"max_error", "max|m − o|; directions max|r|", "[0, ∞); directions [0, 180]", "0"},
    {"si",
     "scatter index: the unbiased RMSE divided by the mean of the absolute values of the "
     "observations, urmse / mean|o|",
     "[0, ∞)", "0"},
    {"cc",
     "Pearson correlation: Σ(o − ō)(m − m̄) / √(Σ(o − ō)² Σ(m − m̄)²); empty for n < 2 or "
     "when either side does not vary",
     "[−1, 1]", "1"},
    {"slope", "of the least-squares line m = slope·o + intercept: Σ(o − ō)(m − m̄) / Σ(o − ō)²",
     "(−∞, ∞)", "1"},
    {"intercept", "of that line: m̄ − slope·ō", "(−∞, ∞)", "0"},
    {"nse", "Nash–Sutcliffe efficiency: 1 − Σ(m − o)² / Σ(o − ō)²", "(−∞, 1]", "1"},
    {"willmott", "Willmott's index of agreement: 1 − Σ(m − o)² / Σ(|m − ō| + |o − ō|)²", "[0, 1]",
     "1"},
    {"obs_mean, model_mean", "ō = Σo / n, m̄ = Σm / n", "(−∞, ∞)", ""},
    {"obs_std, model_std", "standard deviations, divisor n: √(Σ(o − ō)² / n), √(Σ(m − m̄)² / n)",
     "[0, ∞)", ""},
    {"obs_p50 … model_p99",
     "percentiles by linear interpolation between order statistics (numpy's default): "
     "h = (n − 1)·p/100, x[⌊h⌋] + (h − ⌊h⌋)(x[⌊h⌋+1] − x[⌊h⌋]) over the values in order",
     "", ""},
};

// Times as steps: the first from `base`, each other from the one before.
void write_series(report::json_writer& w, const page_series& s, std::int64_t base) {
  w.key("t");
  w.begin_array();
  // Steps from base: with base 100 and minutes 100, 103, 110 the written steps are 0, 3, 7, small
  // integers that keep the page short.
  std::int64_t before = base;
  for (std::int64_t m : s.minutes) {
    w.integer(m - before);
    before = m;
  }
  w.end_array();
  w.key("v");
  w.begin_array();
  for (double v : s.values) drawn_number(w, v);
  w.end_array();
}

void write_numbers(report::json_writer& w, std::string_view key, std::span<const double> values,
                   int digits) {
  w.key(key);
  w.begin_array();
  for (double v : values) w.number(significant(v, digits));
  w.end_array();
}

// The scatter's pairs on a grid of 4,000 steps over their extent (finer than
// a pixel): "grid" is [low, step], each value low + k·step as the integer k.
void write_scatter(report::json_writer& w, const page_model_station& m) {
  double low = 0, high = 0;
  // No drawn pairs: low and high stay 0, step becomes 1 below, and grid is written as [0, 1] with
  // empty arrays.
  if (!m.sample_obs.empty()) {
    low = std::min(*std::min_element(m.sample_obs.begin(), m.sample_obs.end()),
                   *std::min_element(m.sample_model.begin(), m.sample_model.end()));
    high = std::max(*std::max_element(m.sample_obs.begin(), m.sample_obs.end()),
                    *std::max_element(m.sample_model.begin(), m.sample_model.end()));
  }
  // low and step are rounded before use, so the numbers written in grid are exactly those the
  // indices were measured with.
  low = significant(low, 6);
  double step = significant((high - low) / 4000, 6);
  // A step that is not positive, such as 0 when every drawn value is equal, or NaN, becomes 1 so
  // the division below stays finite.
  if (!(step > 0)) step = 1;
  w.key("grid");
  w.begin_array();
  w.number(low);
  w.number(step);
  w.end_array();
  for (const auto& [key, values] : {std::pair{"so", &m.sample_obs}, {"sm", &m.sample_model}}) {
    w.key(key);
    w.begin_array();
    // k = round((v − low)/step), halves away from zero: with low 0.5 and step 0.001, v = 1.2341
    // gives 734.1 and k = 734, read back as 1.234.
    for (double v : *values) w.integer(std::llround((v - low) / step));
    w.end_array();
  }
}

// Names a station's data block; write_run lists it per station and make_report_page opens the
// block under it, both by the station's index in run.stations.
std::string block_id(std::size_t index) { return "station-" + std::to_string(index); }

void write_run(report::json_writer& w, const page_run& run, const settings& options) {
  w.begin_object();
  w.key("models");
  w.begin_array();
  // Models in options.models order, each with its paths and the direction convention chosen by its
  // nautical flag.
  for (const model_input& m : options.models) {
    w.begin_object();
    w.key("name");
    w.string(m.name);
    w.key("paths");
    w.begin_array();
    for (const std::string& p : m.paths) w.string(p);
    w.end_array();
    w.key("convention");
    w.string(m.nautical ? "nautical: where the waves come from, clockwise from north"
                        : "cartesian: where the waves travel to, counter-clockwise from east");
    w.end_object();
  }
  w.end_array();
  w.key("quantities");
  w.begin_array();
  for (const std::string& q : run.quantities) w.string(q);
  w.end_array();

  w.key("pairing");
  // The pairing text states only the chosen method's limit, spelled by duration_text, so it agrees
  // with the options listed next.
  w.string(options.rules.method == pairing_method::interpolate
               ? "Each observation time t gets the model value linearly interpolated between "
                 "the present model samples just before and just after t, when they are at most " +
                     duration_text(options.rules.max_gap) +
                     " apart (--max-gap); a model sample exactly at t is taken as it is. "
                     "Directions are interpolated along the shorter arc."
               : "Each observation time t gets the nearest present model sample within " +
                     duration_text(options.rules.tolerance) +
                     " (--tolerance), the earlier one on a tie.");
  w.key("options");
  w.begin_array();
  // Each option is a [name, value] pair of strings; --obs and --circular repeat once per value,
  // and only the chosen method's limit is listed.
  const auto option = [&](std::string_view name, const std::string& value) {
    w.begin_array();
    w.string(name);
    w.string(value);
    w.end_array();
  };
  for (const std::string& p : options.obs_paths) option("--obs", p);
  option("--pairing",
         options.rules.method == pairing_method::interpolate ? "interpolate" : "nearest");
  if (options.rules.method == pairing_method::interpolate)
    option("--max-gap", duration_text(options.rules.max_gap));
  else
    option("--tolerance", duration_text(options.rules.tolerance));
  option("--match-km", real_text(options.match_km));
  option("--obs-shift", duration_text(options.obs_shift));
  if (options.from) option("--from", imeds::time_text(*options.from));
  if (options.to) option("--to", imeds::time_text(*options.to));
  // --dir-min-hs and --peak-threshold are listed even when unset, with text saying what applies
  // instead; --from and --to appear only when given.
  option("--dir-min-hs", options.dir_min_hs ? real_text(*options.dir_min_hs) : "none");
  option("--peak-threshold", options.peak_threshold ? real_text(*options.peak_threshold)
                                                    : "each station's 95th percentile");
  std::string missing = "-999, NaN, ±Infinity, asterisk fields";
  for (double v : options.missing.extra) missing += ", " + real_text(v);
  option("missing values", missing);
  for (const std::string& c : options.circular) option("--circular", c);
  w.end_array();

  w.key("definitions");
  w.begin_array();
  for (const definition& d : definitions) {
    w.begin_array();
    w.string(d.name);
    w.string(d.formula);
    w.string(d.range);
    w.string(d.best);
    w.end_array();
  }
  w.end_array();

  w.key("stations");
  w.begin_array();
  for (std::size_t i = 0; i < run.stations.size(); ++i) {
    const page_station& s = run.stations[i];
    w.begin_object();
    w.key("quantity");
    w.string(s.quantity);
    w.key("station");
    w.string(s.station);
    w.key("block");
    w.string(block_id(i));
    w.key("latitude");
    // Coordinates go through w.number directly, not rounded to six digits like the statistics.
    w.number(s.latitude);
    w.key("longitude");
    w.number(s.longitude);
    w.end_object();
  }
  w.end_array();

  w.key("summary");
  w.begin_array();
  for (const page_summary_row& r : run.summary) {
    w.begin_array();
    w.string(r.quantity);
    w.string(r.station);
    w.unsigned_integer(r.model);
    w.unsigned_integer(r.n);
    // The four statistics in page_summary_row order (bias, rmse, si, cc), each null when absent.
    for (const statistic& v : r.values) number(w, v);
    w.end_array();
  }
  w.end_array();

  w.key("peaks");
  w.begin_array();
  for (const page_peak_summary& p : run.peaks) {
    w.begin_array();
    w.string(p.station);
    w.unsigned_integer(p.model);
    w.unsigned_integer(p.storms);
    number(w, p.mean_ratio);
    number(w, p.mean_abs_lag_hours);
    w.end_array();
  }
  w.end_array();

  w.key("audit");
  w.begin_array();
  for (const page_audit_row& a : run.audit) {
    w.begin_array();
    w.unsigned_integer(a.model);
    w.string(a.quantity);
    w.string(a.station);
    w.string(a.model_station);
    // How the station was matched, as a word; the distance is a number only for a position match
    // and null otherwise.
    w.string(a.match.how == matched_by::name       ? "name"
             : a.match.how == matched_by::position ? "position"
                                                   : "none");
    if (a.match.how == matched_by::position)
      number(w, a.match.distance_km);
    else
      w.null();
    // The seven counts go out by position after the match, so adding, dropping or reordering one
    // changes what every later column means to the page.
    for (std::uint64_t c :
         {a.counts.read, a.counts.missing, a.counts.duplicates, a.counts.outside_span,
          a.counts.in_gap, a.counts.below_dir_min_hs, a.counts.paired})
      w.unsigned_integer(c);
    w.end_array();
  }
  w.end_array();
  w.end_object();
}

void write_station(report::json_writer& w, const page_station& s) {
  // base is the earliest first minute among the observed and model series; with no observed points
  // it starts at 0 and only a model series beginning earlier lowers it.
  std::int64_t base = s.obs.minutes.empty() ? 0 : s.obs.minutes.front();
  for (const page_model_station& m : s.models)
    if (!m.series.minutes.empty()) base = std::min(base, m.series.minutes.front());
  w.begin_object();
  w.key("quantity");
  w.string(s.quantity);
  w.key("station");
  w.string(s.station);
  w.key("circular");
  w.boolean(s.circular);
  w.key("base");
  // base is written with the block so that the series steps and peak offsets, all relative to it,
  // can be turned back into minutes since 1970.
  w.integer(base);
  w.key("obs");
  w.begin_object();
  write_series(w, s.obs, base);
  w.end_object();
  w.key("models");
  w.begin_array();
  for (const page_model_station& m : s.models) {
    w.begin_object();
    w.key("model");
    w.unsigned_integer(m.model);
    w.key("model_station");
    w.string(m.model_station);
    w.key("n");
    w.unsigned_integer(m.n);
    w.key("slope");
    number(w, m.slope);
    w.key("intercept");
    number(w, m.intercept);
    write_series(w, m.series, base);
    write_scatter(w, m);
    write_numbers(w, "qo", m.quantiles_obs, 6);
    write_numbers(w, "qm", m.quantiles_model, 6);
    w.key("bins");
    w.begin_array();
    for (std::uint64_t b : m.residual_bins) w.unsigned_integer(b);
    w.end_array();
    w.key("months");
    w.begin_array();
    for (const page_month& month : m.months) {
      w.begin_array();
      w.string(month_text(month.month));
      w.unsigned_integer(month.n);
      number(w, month.bias);
      number(w, month.rmse);
      w.end_array();
    }
    w.end_array();
    // Peaks: observed time (minutes from base) and value, model time and value or nulls.
    w.key("peaks");
    w.begin_array();
    for (const storm_peak& p : m.peaks) {
      w.begin_array();
      // Peak times are in seconds; dividing by 60 puts them in the same minutes-from-base units as
      // the series steps.
      w.integer(p.obs_time / 60 - base);
      number(w, p.obs_value);
      if (p.has_model) {
        w.integer(p.model_time / 60 - base);
        number(w, p.model_value);
      } else {
        w.null();
        w.null();
      }
      w.end_array();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// One hidden section per nav entry, its id view-<name> matching the link's data-view; the body
// carries no data itself.
constexpr std::string_view body =
    R"(<header class="report-bar">
<h1>quillmore-evaluate report</h1>
<nav>
<a href="#summary" data-view="summary">Summary</a>
<a href="#where" data-view="where">Where</a>
<a href="#station" data-view="station">Stations</a>
<a href="#audit" data-view="audit">Audit</a>
<a href="#definitions" data-view="definitions">Definitions</a>
</nav>
<span class="report-meta" id="run-models"></span>
</header>
<main>
<noscript><p>This page draws its tables and charts with JavaScript; please allow it for this file.</p></noscript>
<section class="report-view" id="view-summary" hidden></section>
<section class="report-view" id="view-where" hidden></section>
<section class="report-view" id="view-station" hidden></section>
<section class="report-view" id="view-audit" hidden></section>
<section class="report-view" id="view-definitions" hidden></section>
</main>)";

// Rules added to the page's style for the pickers, the shade scale, pooled rows, definitions and
// the two-column grid.
constexpr std::string_view style = R"(
.pickers { display: flex; flex-wrap: wrap; align-items: center; gap: 10px 18px; margin-bottom: 12px; }
.pickers label { color: var(--muted); margin-right: 6px; }
.pickers select { font: inherit; padding: 3px 6px; }
.shade-scale { display: flex; align-items: center; gap: 6px; font-size: 11.5px; color: var(--muted); margin: 6px 0 0; }
.shade-scale i { display: inline-block; width: 120px; height: 10px; border-radius: 2px; }
tr.pool td { font-weight: 600; border-top: 2px solid var(--line); }
.definitions td { white-space: normal; vertical-align: top; }
.pair-grid { grid-template-columns: repeat(2, minmax(0, 1fr)); }
.pair-grid > * { min-width: 0; }
)";

}  // namespace

std::string make_report_page(const page_run& run, const settings& options) {
  report::page page;
  page.title = "quillmore-evaluate report";
  page.style = style;
  page.body = body;
  page.script = page_assets::report_page_js();
  // A size estimate handed to page_writer: 64 KiB, about 96 bytes per summary row and 128 per
  // audit row, 16 per drawn point or scatter pair, plus 1 KiB per station and 4 KiB per model
  // station.
  std::size_t data_size = 65536 + run.summary.size() * 96 + run.audit.size() * 128;
  for (const page_station& s : run.stations) {
    data_size += s.obs.minutes.size() * 16 + 1024;
    for (const page_model_station& m : s.models)
      data_size += m.series.minutes.size() * 16 + m.sample_obs.size() * 16 + 4096;
  }
  std::string out;
  report::page_writer writer(out, page, data_size);
  // The run block comes first, then one block per station named by block_id(i) in run.stations
  // order, the same names write_run listed.
  writer.begin_data("run");
  report::json_writer run_writer(out);
  write_run(run_writer, run, options);
  writer.end_data();
  for (std::size_t i = 0; i < run.stations.size(); ++i) {
    writer.begin_data(block_id(i));
    // A fresh json_writer per block, each appending to the same out between begin_data and
    // end_data.
    report::json_writer station_writer(out);
    write_station(station_writer, run.stations[i]);
    writer.end_data();
  }
  // finish completes the page after the last block; out is returned only after it.
  writer.finish();
  return out;
}

}  // namespace evaluate
