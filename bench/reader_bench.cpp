// bench/reader_bench.cpp
//
// The free-format reader on realistic observation records: 25 items per
// record (station id, date and time, fourteen NDBC values in their columns,
// with -999 for the missing ones, then hs, -999, tp, tm, dir), about 120
// bytes each, read by the converter's own observation read. The input file
// lives in the page cache, so the figure is the reader's own speed, not the
// disk's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "conversion/convert_station.hpp"
#include "runtime/units.hpp"

namespace {

std::string make_records(std::size_t count) {
  std::mt19937_64 random(12345);
  std::string text;
  char line[256];
  auto value = [&](double low, double high, int decimals, bool may_be_missing) {
    static char buffer[32];
    if (may_be_missing && random() % 5 == 0) return std::string("-999");
    const double v = low + (high - low) * static_cast<double>(random() % 10000) / 10000.0;
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return std::string(buffer);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::string wvht = value(0.2, 6.0, 1, true);
    const std::string dpd = value(3, 16, 0, true);
    const std::string apd = value(2.5, 10, 1, true);
    const std::string mwd = value(0, 359, 0, true);
    std::snprintf(
        line, sizeof line,
        "41013 2012 %02d %02d %02d %02d %3s %4s %4s %5s %5s %5s %3s %6s %5s %5s %5s %4s "
        "%4s %5s %s -999 %s %s %s\n",
        static_cast<int>(1 + i % 12), static_cast<int>(1 + i % 28), static_cast<int>(i % 24),
        static_cast<int>(i % 6 * 10), value(0, 359, 0, true).c_str(), value(0, 20, 1, true).c_str(),
        value(0, 25, 1, true).c_str(), wvht.c_str(), dpd.c_str(), apd.c_str(), mwd.c_str(),
        value(990, 1030, 1, true).c_str(), value(-5, 30, 1, true).c_str(),
        value(0, 30, 1, true).c_str(), value(-5, 25, 1, true).c_str(),
        value(0, 10, 1, true).c_str(), value(-3, 3, 1, true).c_str(), value(-2, 2, 2, true).c_str(),
        wvht.c_str(), dpd.c_str(), apd.c_str(), mwd.c_str());
    text += line;
  }
  return text;
}

void read_observation_records(benchmark::State& state) {
  const std::string text = make_records(100000);
  char path[] = "/tmp/quillmore-reader-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    state.SkipWithError("cannot write the input file");
    return;
  }
  close(fd);
  runtime::init_units();
  conversion::conversion_state conversion;
  std::size_t records_read = 0;
  for (auto _ : state) {
    runtime::open_existing_for_reading(11, path, 55);
    while (conversion::read_observation(conversion)) ++records_read;
    runtime::close_unit(11, 73);
    benchmark::DoNotOptimize(conversion.observation);
  }
  unlink(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(records_read));
  state.counters["bytes_per_record"] = static_cast<double>(text.size()) / 100000.0;
}

}  // namespace

BENCHMARK(read_observation_records)->Unit(benchmark::kMillisecond);
