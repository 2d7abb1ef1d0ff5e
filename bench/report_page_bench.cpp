// bench/report_page_bench.cpp
//
// The preparer's page at its largest: 100 stations of 100,000 hourly
// records (10^7 in all, about 11 years each), each reduced to 1,000 buckets
// (2,000 rows of 4 quantities), with 2,000 marks, a few masked spans, the
// monthly coverage and three files. Prints the page's size and the time to
// make and write it (median of 3); the page is left for
// bench/report_page_ready.py, which times it in headless Chromium.
//   report_page_bench <report.html>
// Goals: under 15 MB, under 0.5 s.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "prepare/report_page.hpp"
#include "report/bucket_reducer.hpp"

namespace {

constexpr int station_count = 100;
// One record per hour: the record time steps by 60 minutes.
constexpr std::int64_t records_per_station = 100'000;
constexpr std::size_t marks_per_station = 2000;
constexpr std::int64_t first_minute = 24'000'000;  // 2015-08-18

// To hundredths, as NDBC writes them (k / 100 prints as the decimal it is).
double hundredths(double v) { return std::round(v * 100) / 100; }

// Builds station k the same way on every run. For example, k = 3 gets id "41111", and the 8-byte
// buffer fits five digits for every k below 100.
prepare::page_station make_station(int k) {
  prepare::page_station s;
  char id[8];
  std::snprintf(id, sizeof id, "%05d", 41000 + k * 37);
  s.id = id;
  s.listed = true;
  // to_string prints six decimals, and substr cuts them; for example, k = 1 gives "10.450000", cut
  // to "10.450".
  s.latitude = std::to_string(10.0 + 0.45 * k).substr(0, 6);
  s.longitude = std::to_string(-160.0 + 0.9 * k).substr(0, 7);
  // Twelve yearly files, 2015 through 2026.
  for (int y = 2015; y <= 2026; ++y)
    s.files.push_back({"ndbc/" + s.id + "h" + std::to_string(y) + ".txt.gz", "yearly (2007 on)"});
  // 100,000 hours after the start, less one step: the last record's minute.
  const std::int64_t last_minute = first_minute + (records_per_station - 1) * 60;
  report::bucket_reducer reducer(first_minute, last_minute, 1000, 4);
  for (std::int64_t i = 0; i < records_per_station; ++i) {
    // The k * 977 offset shifts the phase so stations do not carry identical curves.
    const double x = static_cast<double>(i) + k * 977.0;
    const std::int64_t t = first_minute + i * 60;
    reducer.add(t, 0, hundredths(1.5 + std::sin(x / 300) + 0.4 * std::sin(x / 7)));
    reducer.add(t, 1, hundredths(9 + 3 * std::sin(x / 500)));
    reducer.add(t, 2, hundredths(6 + 2 * std::sin(x / 450)));
    // Because 720 - 180 = 540, the argument of fmod stays positive and the direction falls in 0 to
    // 360.
    reducer.add(t, 3, std::round(std::fmod(720 + 180 * std::sin(x / 90), 360.0)));
  }
  report::reduced_series reduced = reducer.result();
  s.minutes = std::move(reduced.times);
  for (std::size_t q = 0; q < 4; ++q) s.values[q] = std::move(reduced.values[q]);
  static const char* checks[] = {"zero-fill", "range", "spike", "stuck"};
  for (std::size_t m = 0; m < marks_per_station; ++m) {
    // Steps 2977 hours per mark, wrapped over the 100,000-hour span; for example, m = 34 gives
    // 101218 % 100000 = 1218 hours. The times come out unordered, hence the sort below.
    const std::int64_t t =
        first_minute + static_cast<std::int64_t>(m) * 2977 * 60 % (records_per_station * 60);
    // Every third mark is "flagged" and the rest are "masked"; zero-fill marks get "0.00", the
    // others a value from 10 to 59.
    s.marks.push_back({t, static_cast<int>(m % 4), checks[m % 4], m % 3 == 0 ? "flagged" : "masked",
                       m % 4 == 0 ? "0.00" : std::to_string(10 + m % 50).substr(0, 5)});
  }
  std::sort(s.marks.begin(), s.marks.end(),
            [](const auto& a, const auto& b) { return a.minute < b.minute; });
  for (int q = 0; q < 4; ++q)
    s.spans.push_back(
        {first_minute + 50'000 * 60, first_minute + 50'500 * 60, q, "zero-fill", 501});
  for (int y = 2015; y <= 2026; ++y)
    for (int month = 1; month <= 12; ++month)
      s.coverage.emplace_back(y * 100 + month, (y * 12 + month) % 7 / 6.0);
  s.counts.id = s.id;
  s.counts.files = s.files.size();
  s.counts.read = static_cast<std::uint64_t>(records_per_station);
  s.counts.written = static_cast<std::uint64_t>(records_per_station);
  s.counts.first = ndbc::make_time_key(2015, 8, 18, 0, 0);
  s.counts.last = ndbc::make_time_key(2026, 10, 6, 3, 0);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: report_page_bench <report.html>\n");
    return 2;
  }
  prepare::page_run run;
  run.time = "2026-12-16 12:00";
  run.command_line = "quillmore-prepare --out run ndbc";
  run.window = "all";
  run.qc_mode = "standard";
  for (int k = 0; k < station_count; ++k) {
    run.stations.push_back(make_station(k));
    // Every file path of every station becomes a run input, 1,200 in all.
    for (const auto& f : run.stations.back().files) run.inputs.push_back(f.path);
  }

  std::vector<double> seconds;
  std::size_t size = 0;
  // Each repeat times both making and writing the page, and overwrites the same path.
  for (int repeat = 0; repeat < 3; ++repeat) {
    const auto start = std::chrono::steady_clock::now();
    const std::string page = prepare::make_report_page(run);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(page.data(), static_cast<std::streamsize>(page.size()));
    out.close();
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    size = page.size();
    // Checked after the time is recorded; a failed write on any repeat ends with status 1.
    if (!out) {
      std::fprintf(stderr, "report_page_bench: cannot write %s\n", argv[1]);
      return 1;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("page: %s\n", argv[1]);
  std::printf("stations: %d, rows per station: %zu, marks per station: %zu\n", station_count,
              run.stations.front().minutes.size(), marks_per_station);
  std::printf("size: %.2f MB (goal < 15 MB)\n", static_cast<double>(size) / 1e6);
  // With three sorted times, seconds[1] is the median.
  std::printf("time to make and write the page: %.3f s median of 3 (goal < 0.5 s)\n", seconds[1]);
  return 0;
}
