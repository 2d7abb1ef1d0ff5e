// bench/make_imeds_files.cpp
//
// Writes the evaluation benchmark's inputs (bench/evaluate_run.sh):
//   DIR/obs/hs_NDBC.IMEDS     observations, our converter's layout
//   DIR/model1/hs_model1.IMEDS, DIR/model2/... models, another tool's layout
//
//   make_imeds_files DIR [stations] [records] [models]
// records is the count of each file, spread over the stations (default 100,
// 10000000, 2).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imeds_files.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: make_imeds_files DIR [stations] [records] [models]\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const std::size_t stations = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100;
  const std::size_t records = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 10000000;
  const int models = argc > 4 ? std::atoi(argv[4]) : 2;
  // A count that strtoull or atoi cannot read comes back as 0, so an unreadable stations argument
  // is rejected here, and records must be at least stations so each station gets at least one
  // record.
  if (stations == 0 || records < stations || models < 0) {
    std::fputs("make_imeds_files: bad counts\n", stderr);
    return 2;
  }
  // The remainder is dropped: 1000 records over 3 stations gives 333 each, 999 in all.
  const std::size_t per_station = records / stations;
  // Each file in turn uses this one 1 MiB stdio buffer, and closes before the next opens.
  std::vector<char> buffer(std::size_t{1} << 20);
  // Failing to open or close a file ends the program with status 1, and files already written
  // stay.
  const auto write = [&](const std::string& sub, const std::string& name, auto&& body) {
    std::filesystem::create_directories(dir + "/" + sub);
    const std::string path = dir + "/" + sub + "/" + name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
      std::perror(path.c_str());
      std::exit(1);
    }
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    body(out);
    if (std::fclose(out) != 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
  };
  write("obs", "hs_NDBC.IMEDS",
        [&](std::FILE* out) { bench_files::write_observations(out, stations, per_station); });
  // Model m gets seed m + 1, so model1 and model2 use 2 and 3. The observations use seed 1.
  for (int m = 1; m <= models; ++m) {
    const std::string name = "model" + std::to_string(m);
    write(name, "hs_" + name + ".IMEDS", [&](std::FILE* out) {
      bench_files::write_model(out, stations, per_station, static_cast<std::uint64_t>(m + 1));
    });
  }
  return 0;
}
