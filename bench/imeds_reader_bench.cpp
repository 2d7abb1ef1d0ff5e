// bench/imeds_reader_bench.cpp
//
// The IMEDS text reader, as quillmore-evaluate uses it: one pass to index a
// file by station, then every station's data lines parsed. Two layouts: our
// converter's (59 bytes a line, CR LF) and a compact one of another tool
// (about 24 bytes a line). The file lives in the page cache, so the figure
// is the reader's own speed: MB/s of file bytes, and values per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "imeds/text_reader.hpp"
#include "imeds_files.hpp"

namespace {

constexpr std::size_t stations = 100;
constexpr std::size_t per_station = 20000;  // 2 million lines in all

std::string make_file(bool ours) {
  char path[] = "/tmp/quillmore-imeds-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  std::FILE* out = std::fopen(path, "wb");
  if (ours)
    bench_files::write_observations(out, stations, per_station);
  else
    bench_files::write_model(out, stations, per_station, 2);
  std::fclose(out);
  return path;
}

void read_whole_file(benchmark::State& state, bool ours) {
  const std::string path = make_file(ours);
  std::vector<imeds::sample> samples;
  std::uint64_t bytes = 0, values = 0;
  for (auto _ : state) {
    const imeds::text_index index = imeds::index_text_file(path);
    for (const imeds::text_station& station : index.stations) {
      samples.clear();
      imeds::read_station(index, station, samples);
      values += samples.size();
    }
    bytes += index.size;
    benchmark::DoNotOptimize(samples.data());
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["values/s"] =
      benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
}

void our_layout(benchmark::State& state) { read_whole_file(state, true); }
void compact_layout(benchmark::State& state) { read_whole_file(state, false); }

BENCHMARK(our_layout)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(compact_layout)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
