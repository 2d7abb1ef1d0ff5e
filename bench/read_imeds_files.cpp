// bench/read_imeds_files.cpp
//
// Reads IMEDS text files as quillmore-evaluate does (each indexed, then
// every station parsed) and prints the time and rate: the reader's part of
// bench/evaluate_run.sh. MB are 10^6 bytes.
//
//   read_imeds_files FILE...
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "imeds/text_reader.hpp"

int main(int argc, char** argv) {
  std::vector<imeds::sample> samples;
  std::uint64_t bytes = 0, values = 0;
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  try {
    for (int i = 1; i < argc; ++i) {
      const imeds::text_index index = imeds::index_text_file(argv[i]);
      for (const imeds::text_station& station : index.stations) {
        samples.clear();
        imeds::read_station(index, station, samples);
        values += samples.size();
      }
      bytes += index.size;
    }
  } catch (const imeds::input_failure& failure) {
    std::fprintf(stderr, "read_imeds_files: %s\n", failure.what());
    return 2;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  std::printf("%.1f MB, %llu values: %.3f s (%.0f MB/s), cpu %.3f s (%.0f MB/s)\n",
              static_cast<double>(bytes) / 1e6, static_cast<unsigned long long>(values), seconds,
              static_cast<double>(bytes) / 1e6 / seconds, cpu,
              static_cast<double>(bytes) / 1e6 / cpu);
  return 0;
}
