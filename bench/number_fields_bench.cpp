// bench/number_fields_bench.cpp
//
// Time per call of the three number fields on values like those of a real
// run: wave heights, periods and directions with two decimals, the missing
// marker -999.0, and dates for the integer fields. The value and integer
// fields sit on the per-data-line path; the double field is written a few
// times per station and is measured to show what it costs, not because it
// must be fast. Values cycle through a small array so the branch predictor
// does not see one value only.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "records/number_fields.hpp"

namespace {

constexpr std::array<double, 8> data_values = {
    1.23, 8.25, 330.0, -999.0, 12.5, 0.87, 270.0 - 45.5, 6.67,
};
constexpr std::array<double, 4> coordinates = {34.675, -72.734, 41.25, -70.5};
constexpr std::array<std::int32_t, 8> date_integers = {2010, 1, 31, 23, 50, 0, 12, 2024};

void value_field(benchmark::State& state) {
  std::array<char, records::value_field_width> field{};
  std::size_t i = 0;
  for (auto _ : state) {
    records::format_value_field(field, data_values[i++ % data_values.size()]);
    benchmark::DoNotOptimize(field);
  }
}
BENCHMARK(value_field);

void value_field_missing_marker(benchmark::State& state) {
  std::array<char, records::value_field_width> field{};
  for (auto _ : state) {
    double x = -999.0;
    benchmark::DoNotOptimize(x);
    records::format_value_field(field, x);
    benchmark::DoNotOptimize(field);
  }
}
BENCHMARK(value_field_missing_marker);

void integer_field(benchmark::State& state) {
  std::array<char, records::integer_field_width> field{};
  std::size_t i = 0;
  for (auto _ : state) {
    records::format_integer_field(field, date_integers[i++ % date_integers.size()]);
    benchmark::DoNotOptimize(field);
  }
}
BENCHMARK(integer_field);

void double_field(benchmark::State& state) {
  std::array<char, records::double_field_width> field{};
  std::size_t i = 0;
  for (auto _ : state) {
    records::format_double_field(field, coordinates[i++ % coordinates.size()]);
    benchmark::DoNotOptimize(field);
  }
}
BENCHMARK(double_field);

}  // namespace
