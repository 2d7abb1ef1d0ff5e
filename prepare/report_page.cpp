// prepare/report_page.cpp
//
// report.html: the run and its stations as JSON blocks (one for the run, one
// per listed station, so that the page reads a station's data only when it
// shows it), a fixed body, and the page's fixed script (report_page.js).
// Nothing of the data goes into the script or is built into HTML here: the
// script lays out the page from the blocks.
#include "prepare/report_page.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "report/json_writer.hpp"
#include "report/page.hpp"

namespace prepare {

using ndbc::time_key;
using ndbc::time_text;

namespace page_assets {
std::string_view report_page_js();
}

namespace {

constexpr const char* quantity_names[4] = {"hs", "tp", "tm", "dir"};

// The counts a station's row and panel show, in order: the one place to
// change when the report's columns change.
std::vector<std::pair<std::string, std::uint64_t>> count_columns(const station_report& r) {
  return {
      {"files", r.files},
      {"read", r.read},
      {"written", r.written},
      {"duplicates", r.duplicates},
      {"disagreeing", r.disagreeing},
      {"no wave", r.empty},
      {"outside window", r.outside_window},
      {"no hs", r.missing[0]},
      {"no tp", r.missing[1]},
      {"no tm", r.missing[2]},
      {"no dir", r.missing[3]},
      {"zero-fill", r.caught[0]},
      {"range", r.caught[1]},
      {"spike", r.caught[2]},
      {"stuck", r.caught[3]},
  };
}

std::string time_or_empty(time_key key) { return key == 0 ? std::string() : time_text(key); }

// A degree as the catalogue spells it, as a number; NaN when there is none.
double degrees(const std::string& text) {
  double value = std::numeric_limits<double>::quiet_NaN();
  const char* end = text.data() + text.size();
  const char* begin = text.data();
  if (begin != end && *begin == '+') ++begin;
  if (std::from_chars(begin, end, value).ptr != end)
    return std::numeric_limits<double>::quiet_NaN();
  return value;
}

// Index of `name` in `names`, added when new: marks and spans name their
// check and action by index into one short list.
std::size_t index_of(std::vector<std::string>& names, const std::string& name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  names.push_back(name);
  return names.size() - 1;
}

std::string block_id(std::size_t listed_index) { return "station-" + std::to_string(listed_index); }

void write_run(report::json_writer& w, const page_run& run) {
  w.begin_object();
  w.key("time");
  w.string(run.time);
  w.key("command_line");
  w.string(run.command_line);
  w.key("inputs");
  w.begin_array();
  for (const std::string& input : run.inputs) w.string(input);
  w.end_array();
  w.key("window");
  w.string(run.window);
  w.key("qc_mode");
  w.string(run.qc_mode);

  // The station table: one row per listed station.
  const std::vector<std::pair<std::string, std::uint64_t>> counts_template =
      count_columns(station_report{});
  w.key("columns");
  w.begin_array();
  const auto column = [&](std::string_view name, std::string_view type) {
    w.begin_object();
    w.key("name");
    w.string(name);
    w.key("type");
    w.string(type);
    w.end_object();
  };
  column("station", "text");
  column("latitude", "number");
  column("longitude", "number");
  column("first", "text");
  column("last", "text");
  for (const auto& [name, value] : counts_template) column(name, "number");
  w.end_array();

  w.key("rows");
  w.begin_array();
  for (const page_station& s : run.stations) {
    if (!s.listed) continue;
    w.begin_array();
    w.string(s.id);
    w.number(degrees(s.latitude));
    w.number(degrees(s.longitude));
    w.string(time_or_empty(s.counts.first));
    w.string(time_or_empty(s.counts.last));
    for (const auto& [name, value] : count_columns(s.counts)) w.unsigned_integer(value);
    w.end_array();
  }
  w.end_array();

  w.key("stations");
  w.begin_array();
  std::size_t listed = 0;
  for (const page_station& s : run.stations) {
    if (!s.listed) continue;
    w.begin_object();
    w.key("id");
    w.string(s.id);
    w.key("block");
    w.string(block_id(listed++));
    w.key("latitude");
    w.number(degrees(s.latitude));
    w.key("longitude");
    w.number(degrees(s.longitude));
    w.end_object();
  }
  w.end_array();

  w.key("unlisted");
  w.begin_array();
  for (const page_station& s : run.stations) {
    if (s.listed) continue;
    w.begin_object();
    w.key("id");
    w.string(s.id);
    w.key("reason");
    w.string(s.reason);
    w.key("read");
    w.unsigned_integer(s.counts.read);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

void write_station(report::json_writer& w, const page_station& s) {
  w.begin_object();
  w.key("id");
  w.string(s.id);
  w.key("latitude");
  w.string(s.latitude);
  w.key("longitude");
  w.string(s.longitude);
  w.key("first");
  w.string(time_or_empty(s.counts.first));
  w.key("last");
  w.string(time_or_empty(s.counts.last));

  w.key("files");
  w.begin_array();
  for (const page_file& f : s.files) {
    w.begin_array();
    w.string(f.path);
    w.string(f.layout);
    w.end_array();
  }
  w.end_array();

  w.key("counts");
  w.begin_array();
  for (const auto& [name, value] : count_columns(s.counts)) {
    w.begin_array();
    w.string(name);
    w.unsigned_integer(value);
    w.end_array();
  }
  w.end_array();

  // Times in minutes from the station's first drawn time, to keep them short.
  std::int64_t base = s.minutes.empty() ? 0 : s.minutes.front();
  for (const page_mark& m : s.marks) base = std::min(base, m.minute);
  for (const page_span& p : s.spans) base = std::min(base, p.first_minute);
  w.key("base");
  w.integer(base);
  w.key("t");
  w.begin_array();
  for (std::int64_t minute : s.minutes) w.integer(minute - base);
  w.end_array();
  w.key("values");
  w.begin_object();
  for (std::size_t q = 0; q < 4; ++q) {
    w.key(quantity_names[q]);
    w.begin_array();
    for (std::size_t i = 0; i < s.minutes.size(); ++i)
      w.number(i < s.values[q].size() ? s.values[q][i] : std::numeric_limits<double>::quiet_NaN());
    w.end_array();
  }
  w.end_object();

  // Marks and spans, by column; checks and actions by index into "names".
  std::vector<std::string> names;
  w.key("marks");
  w.begin_object();
  w.key("t");
  w.begin_array();
  for (const page_mark& m : s.marks) w.integer(m.minute - base);
  w.end_array();
  w.key("q");
  w.begin_array();
  for (const page_mark& m : s.marks) w.integer(m.quantity);
  w.end_array();
  w.key("check");
  w.begin_array();
  for (const page_mark& m : s.marks) w.unsigned_integer(index_of(names, m.check));
  w.end_array();
  w.key("action");
  w.begin_array();
  for (const page_mark& m : s.marks) w.unsigned_integer(index_of(names, m.action));
  w.end_array();
  w.key("value");
  w.begin_array();
  for (const page_mark& m : s.marks) w.string(m.value);
  w.end_array();
  w.end_object();

  w.key("spans");
  w.begin_array();
  for (const page_span& p : s.spans) {
    w.begin_array();
    w.integer(p.first_minute - base);
    w.integer(p.last_minute - base);
    w.integer(p.quantity);
    w.unsigned_integer(index_of(names, p.check));
    w.unsigned_integer(p.count);
    w.end_array();
  }
  w.end_array();
  w.key("names");
  w.begin_array();
  for (const std::string& name : names) w.string(name);
  w.end_array();

  w.key("coverage");
  w.begin_array();
  for (const auto& [month, share] : s.coverage) {
    w.begin_array();
    w.integer(month);
    w.number(share);
    w.end_array();
  }
  w.end_array();
  w.end_object();
}

// The fixed frame the script fills: a bar with the three views, and one
// element per view.
constexpr std::string_view body =
    R"(<header class="report-bar">
<h1>quillmore-prepare report</h1>
<nav>
<a href="#summary" data-view="summary">Summary</a>
<a href="#where" data-view="where">Where</a>
<a href="#station" data-view="station">Stations</a>
</nav>
<span class="report-meta" id="run-time"></span>
</header>
<main>
<noscript><p>This page draws its tables and charts with JavaScript; please allow it for this file.</p></noscript>
<section class="report-view" id="view-summary" hidden></section>
<section class="report-view" id="view-where" hidden></section>
<section class="report-view" id="view-station" hidden></section>
</main>)";

constexpr std::string_view style = R"(
.quantity-key { display: flex; gap: 16px; flex-wrap: wrap; font-size: 12.5px; color: var(--muted); margin-bottom: 6px; }
.quantity-key b { font-weight: 700; margin-right: 4px; }
.coverage { border-collapse: collapse; font-size: 11px; }
.coverage th { font-weight: 500; color: var(--muted); padding: 0 6px 0 0; text-align: right; }
.coverage thead th { text-align: center; padding: 0 0 2px; width: 26px; }
.coverage td { width: 26px; height: 15px; border: 1px solid #fff; }
.coverage td.none { background: #e9edf2; }
.coverage-scale { display: flex; align-items: center; gap: 6px; font-size: 11.5px; color: var(--muted); margin-top: 6px; }
.coverage-scale i { display: inline-block; width: 120px; height: 10px; border-radius: 2px; }
.station-pick { display: flex; align-items: center; gap: 10px; margin-bottom: 12px; }
.station-pick select { font: inherit; padding: 3px 6px; }
)";

}  // namespace

std::string make_report_page(const page_run& run) {
  report::page page;
  page.title = "quillmore-prepare report, " + run.time;
  page.style = style;
  page.body = body;
  page.script = page_assets::report_page_js();
  // The blocks are written in place: a page of 100 large stations is
  // about 10 MB, not worth building twice.
  std::size_t data_size = 4096 + run.stations.size() * 256;
  for (const std::string& input : run.inputs) data_size += input.size() + 4;
  for (const page_station& s : run.stations)
    data_size += s.minutes.size() * 40 + s.marks.size() * 24 + s.coverage.size() * 16 + 1024;
  std::string out;
  report::page_writer writer(out, page, data_size);
  writer.begin_data("run");
  report::json_writer run_writer(out);
  write_run(run_writer, run);
  writer.end_data();
  std::size_t listed = 0;
  for (const page_station& s : run.stations) {
    if (!s.listed) continue;
    writer.begin_data(block_id(listed++));
    report::json_writer station_writer(out);
    write_station(station_writer, s);
    writer.end_data();
  }
  writer.finish();
  return out;
}

}  // namespace prepare
