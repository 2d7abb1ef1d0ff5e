// tests/browser/report_page_fixture.cpp
//
// Writes the preparer's page for a run built by hand, for the browser test:
//   report_page_fixture <report.html> <expected.json>
// Two listed stations: 44005, hourly from 2019-03-01 for 75 days, with a
// zero-filled stretch masked value by value (2019-03-10 to 12), a longer one
// masked as a span (2019-04-01 to 07), a flagged spike (2019-03-20 12:00),
// a stretch with no records (2019-04-20 to 24) and no dir for a week; and
// 46050, 30 days of plain values; 41010, ten hours all masked (nothing
// left to draw as a line). 41999 is not listed, with its reason.
// expected.json says what the page must draw: per station and quantity,
// the values and the marks of each kind.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <string>

#include "prepare/report_page.hpp"
#include "report/bucket_reducer.hpp"
#include "report/json_writer.hpp"

namespace {

// Stands for a missing value: `fill_series` counts a NaN reduced value as not drawn.
constexpr double nothing = std::numeric_limits<double>::quiet_NaN();

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(int y, int m, int d) {
  // Shifts the year so it starts in March, which puts February's leap day at its end. Traced for
  // 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468 =
  // 0.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

std::int64_t minute_of(int y, int m, int d, int h) {
  // Minutes since 1970-01-01 at the start of hour `h`. For example, 2019-03-01 hour 1 is 60
  // minutes after its midnight.
  return days_from_civil(y, m, d) * 1440 + h * 60;
}

// One hourly observation. `value` is indexed by quantity in the order of `names` in `main` (hs,
// tp, tm, dir), with NaN for a value that is absent.
struct record {
  std::int64_t minute;
  double value[4];
};

// The std::map keeps actions in sorted order, which is the order `main` writes them to the JSON.
struct expected_counts {
  std::size_t drawn[4] = {};
  std::map<std::string, std::size_t> marks[4];  // by action
};

// Reduces the records as the preparer does, fills coverage, and counts
// what the page will draw.
void fill_series(prepare::page_station& s, const std::vector<record>& records,
                 expected_counts& expected) {
  // Needs at least one record, in time order, because the first and last give the reducer its
  // range. Station 41010 has none and never comes here.
  const std::int64_t first = records.front().minute, last = records.back().minute;
  report::bucket_reducer reducer(first, last, 1000, 4);
  std::map<int, int> hours_with_hs;
  for (const record& r : records) {
    for (std::size_t q = 0; q < 4; ++q) reducer.add(r.minute, q, r.value[q]);
    // Coverage counts only hours that have an hs value (`value[0]`). The other quantities play no
    // part in it.
    if (!std::isnan(r.value[0])) {
      const std::int64_t days = r.minute / 1440;
      // Month of the day: walk from 1970 by whole months (small ranges only).
      int y = 2019, m = 1;
      // Walks from January 2019 while the next month starts on or before the day, so it suits only
      // dates from 2019 on. The result is keyed as y*100+m, for example 201903.
      while (days_from_civil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) <= days) {
        if (++m == 13) {
          m = 1;
          ++y;
        }
      }
      ++hours_with_hs[y * 100 + m];
    }
  }
  report::reduced_series reduced = reducer.result();
  s.minutes = reduced.times;
  for (std::size_t q = 0; q < 4; ++q) {
    s.values[q] = reduced.values[q];
    // Counts the reduced values that are not NaN, so dropped or missing values add nothing to
    // `drawn`.
    for (double v : s.values[q]) expected.drawn[q] += std::isnan(v) ? 0u : 1u;
  }
  for (const auto& [month, hours] : hours_with_hs) {
    const int y = month / 100, m = month % 100;
    const std::int64_t days =
        days_from_civil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) - days_from_civil(y, m, 1);
    s.coverage.emplace_back(month, hours / (static_cast<double>(days) * 24));
  }
  // Counts the marks the station already holds, so they must be pushed before this call, as
  // `station_44005` does.
  for (const prepare::page_mark& mark : s.marks)
    ++expected.marks[static_cast<std::size_t>(mark.quantity)][mark.action];
}

prepare::page_station station_44005(expected_counts& expected) {
  prepare::page_station s;
  s.id = "44005";
  s.listed = true;
  s.latitude = "43.201";
  s.longitude = "-69.128";
  s.files = {{"ndbc/44005h2019.txt.gz", "yearly (2007 on)"}, {"ndbc/44005.txt", "realtime2"}};
  const std::int64_t start = minute_of(2019, 3, 1, 0);
  const std::int64_t zero_from = minute_of(2019, 3, 10, 0), zero_to = minute_of(2019, 3, 12, 23);
  const std::int64_t span_from = minute_of(2019, 4, 1, 0), span_to = minute_of(2019, 4, 7, 23);
  const std::int64_t hole_from = minute_of(2019, 4, 20, 0), hole_to = minute_of(2019, 4, 24, 23);
  const std::int64_t no_dir_from = minute_of(2019, 5, 1, 0), no_dir_to = minute_of(2019, 5, 7, 23);
  const std::int64_t spike = minute_of(2019, 3, 20, 12);
  std::vector<record> records;
  std::uint64_t span_count = 0;
  // 75 days of hourly records make 1800 hours. Each window end is inclusive, at hour 23.
  for (std::int64_t hour = 0; hour < 75 * 24; ++hour) {
    const std::int64_t t = start + hour * 60;
    // The hole leaves no record, no mark and no span.
    if (t >= hole_from && t <= hole_to) continue;
    const double x = static_cast<double>(hour);
    record r{
        t,
        {1.4 + 0.8 * std::sin(x / 40) + 0.25 * std::sin(x / 5.3), 9.0 + 2.5 * std::sin(x / 55 + 1),
         6.2 + 1.4 * std::sin(x / 55 + 1.3), std::fmod(200 + 80 * std::sin(x / 30) + 360, 360)}};
    r.value[0] = std::round(r.value[0] * 100) / 100;
    r.value[1] = std::round(r.value[1] * 100) / 100;
    r.value[2] = std::round(r.value[2] * 100) / 100;
    // Rounded to hundredths, and dir to whole degrees. The `fmod` with +360 keeps dir in [0, 360).
    r.value[3] = std::round(r.value[3]);
    // Three days of zero-fill give 72 marks per quantity, and those hours are not added to
    // `records`.
    if (t >= zero_from && t <= zero_to) {
      // Zero-filled: masked, so not written; each value a mark.
      for (int q = 0; q < 4; ++q)
        s.marks.push_back({t, q, "zero-fill", "masked", q == 3 ? "0" : "0.00"});
      continue;
    }
    // The masked span's hours are only counted (7 × 24 = 168). One span per quantity carries that
    // count in place of marks.
    if (t >= span_from && t <= span_to) {
      ++span_count;
      continue;
    }
    // The spike stays in the series and is drawn, and it also gets one flagged mark on hs.
    if (t == spike) {
      r.value[0] = 9.84;
      s.marks.push_back({t, 0, "spike", "flagged", "9.84"});
    }
    // Only dir is missing that week; the other three are still drawn.
    if (t >= no_dir_from && t <= no_dir_to) r.value[3] = nothing;
    records.push_back(r);
  }
  for (int q = 0; q < 4; ++q) s.spans.push_back({span_from, span_to, q, "zero-fill", span_count});
  fill_series(s, records, expected);

  s.counts.id = s.id;
  s.counts.files = 2;
  // 1800 hours less the five-day hole: 1680.
  s.counts.read = 75 * 24 - 5 * 24;
  s.counts.written = records.size();
  s.counts.duplicates = 3;
  // The dir entry, 7 × 24 = 168, matches the week without dir.
  s.counts.missing = {0, 0, 0, 7 * 24};
  s.counts.caught = {168 + 5, 0, 1, 0};
  s.counts.first = prepare::make_time_key(2019, 3, 1, 0, 0);
  // March (31) and April (30) plus 14 days of May make 75 days, so the last hour is May 14, 23:00.
  s.counts.last = prepare::make_time_key(2019, 5, 14, 23, 0);
  return s;
}

prepare::page_station station_46050(expected_counts& expected) {
  prepare::page_station s;
  s.id = "46050";
  s.listed = true;
  s.latitude = "44.669";
  s.longitude = "-124.546";
  s.files = {{"ndbc/46050h2019.txt", "yearly (2007 on)"}};
  std::vector<record> records;
  const std::int64_t start = minute_of(2019, 6, 1, 0);
  for (std::int64_t hour = 0; hour < 30 * 24; ++hour) {
    const double x = static_cast<double>(hour);
    // 720 records with nothing masked or missing, so `read` and `written` are both 720.
    records.push_back({start + hour * 60,
                       {std::round((2.1 + 0.6 * std::sin(x / 30)) * 100) / 100,
                        std::round((11 + 2 * std::sin(x / 45)) * 100) / 100,
                        std::round((7.5 + std::sin(x / 45)) * 100) / 100,
                        std::round(280 + 20 * std::sin(x / 25))}});
  }
  fill_series(s, records, expected);
  s.counts.id = s.id;
  s.counts.files = 1;
  s.counts.read = records.size();
  s.counts.written = records.size();
  s.counts.first = prepare::make_time_key(2019, 6, 1, 0, 0);
  s.counts.last = prepare::make_time_key(2019, 6, 30, 23, 0);
  return s;
}

// Every value masked: marks only, nothing drawn as a line.
prepare::page_station station_41010(expected_counts& expected) {
  prepare::page_station s;
  s.id = "41010";
  s.listed = true;
  s.latitude = "28.878";
  s.longitude = "-78.485";
  s.files = {{"ndbc/41010.txt", "realtime2"}};
  for (int hour = 0; hour < 10; ++hour)
    for (int q = 0; q < 4; ++q)
      s.marks.push_back({minute_of(2019, 7, 1, hour), q, "zero-fill", "masked", "0.00"});
  // With no series, `drawn` stays zero for every quantity and only these marks are expected.
  for (const prepare::page_mark& mark : s.marks)
    ++expected.marks[static_cast<std::size_t>(mark.quantity)][mark.action];
  s.counts.id = s.id;
  s.counts.files = 1;
  s.counts.read = 10;
  s.counts.written = 10;
  s.counts.first = prepare::make_time_key(2019, 7, 1, 0, 0);
  s.counts.last = prepare::make_time_key(2019, 7, 1, 9, 0);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: report_page_fixture <report.html> <expected.json>\n";
    return 2;
  }
  // Indexed like the first three of `run.stations`. The unlisted 41999, pushed fourth, has no
  // entry, and the JSON loop stops at 3.
  expected_counts expected[3];
  prepare::page_run run;
  run.time = "2026-01-02 03:04";
  run.command_line = "quillmore-prepare --stations ndbc/station_table.txt --out run ndbc";
  run.inputs = {"ndbc/44005h2019.txt.gz", "ndbc/44005.txt", "ndbc/46050h2019.txt", "ndbc/41010.txt",
                "ndbc/41999.txt"};
  run.window = "all";
  run.qc_mode = "standard";
  run.stations.push_back(station_44005(expected[0]));
  run.stations.push_back(station_46050(expected[1]));
  run.stations.push_back(station_41010(expected[2]));
  // The unlisted station carries only an id, a reason and read counts, with no series.
  prepare::page_station unlisted;
  unlisted.id = "41999";
  unlisted.reason = "no record with a wave value";
  unlisted.counts.read = 240;
  unlisted.counts.empty = 240;
  run.stations.push_back(unlisted);

  // Written in binary so that the page's bytes reach the file as made.
  std::ofstream(argv[1], std::ios::binary) << prepare::make_report_page(run);

  std::string json;
  report::json_writer w(json);
  w.begin_object();
  const char* names[4] = {"hs", "tp", "tm", "dir"};
  for (std::size_t k = 0; k < 3; ++k) {
    w.key(run.stations[k].id);
    w.begin_object();
    for (std::size_t q = 0; q < 4; ++q) {
      w.key(names[q]);
      w.begin_object();
      w.key("drawn");
      w.unsigned_integer(expected[k].drawn[q]);
      for (const auto& [action, n] : expected[k].marks[q]) {
        w.key(action);
        w.unsigned_integer(n);
      }
      w.end_object();
    }
    w.end_object();
  }
  w.end_object();
  // expected.json holds, per listed station id and per quantity, `drawn` and then the count of
  // each mark action.
  std::ofstream(argv[2], std::ios::binary) << json << '\n';
  return 0;
}
