// bench/reader_bench.cpp
//
// The free-format reader on realistic observation records: 25 items per
// record (station id, date and time, fourteen NDBC values in their columns,
// with -999 for the missing ones, then hs, -999, tp, tm, dir), about 130
// bytes each, read with
// the observation read's shape. The input file lives in the page cache, so
// the figure is the reader's own speed, not the disk's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "records/free_format_reader.hpp"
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
    std::snprintf(line, sizeof line,
                  "41013 2012 %02d %02d %02d %02d %3s %4s %4s %5s %5s %5s %3s %6s %5s %5s %5s %4s "
                  "%4s %5s %s -999 %s %s %s\n",
                  static_cast<int>(1 + i % 12), static_cast<int>(1 + i % 28),
                  static_cast<int>(i % 24), static_cast<int>(i % 6 * 10),
                  value(0, 359, 0, true).c_str(), value(0, 20, 1, true).c_str(),
                  value(0, 25, 1, true).c_str(), wvht.c_str(), dpd.c_str(), apd.c_str(),
                  mwd.c_str(), value(990, 1030, 1, true).c_str(), value(-5, 30, 1, true).c_str(),
                  value(0, 30, 1, true).c_str(), value(-5, 25, 1, true).c_str(),
                  value(0, 10, 1, true).c_str(), value(-3, 3, 1, true).c_str(),
                  value(-2, 2, 2, true).c_str(), wvht.c_str(), dpd.c_str(), apd.c_str(),
                  mwd.c_str());
    text += line;
  }
  return text;
}

struct observation {
  std::array<char, records::text_length> leading_token{};
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double skipped = 0, hs = 0, tp = 0, tm = 0, dir = 0;
};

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
  records::read_state read;
  observation obs;
  std::size_t records_read = 0;
  for (auto _ : state) {
    runtime::open_existing_for_reading(11, path, 55);
    for (;;) {
      records::begin_read(read, 11, 58, true);
      records::read_text(read, obs.leading_token);
      records::read_integer(read, obs.year);
      records::read_integer(read, obs.month);
      records::read_integer(read, obs.day);
      records::read_integer(read, obs.hour);
      records::read_integer(read, obs.minute);
      for (int i = 0; i < 14 && read.outcome == records::read_status::ok; ++i) {
        records::read_ignored_double(read);
      }
      records::read_double(read, obs.hs);
      records::read_ignored_double(read);
      records::read_double(read, obs.tp);
      records::read_double(read, obs.tm);
      records::read_double(read, obs.dir);
      if (records::end_read(read) != records::read_status::ok) break;
      ++records_read;
    }
    runtime::close_unit(11, 73);
    benchmark::DoNotOptimize(obs);
  }
  unlink(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
  state.SetItemsProcessed(static_cast<std::int64_t>(records_read));
  state.counters["bytes_per_record"] = static_cast<double>(text.size()) / 100000.0;
}

}  // namespace

BENCHMARK(read_observation_records)->Unit(benchmark::kMillisecond);
