// bench/imeds_files.hpp
//
// IMEDS text files of our own for the benchmarks: observations in our
// converter's layout (CR LF, 25-character position fields, six 7-character
// time fields and a 14-character value field, -999 now and then), and model
// output in another tool's (six fields, LF), at the same stations.
// Deterministic: the same arguments give the same bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace bench_files {

// 2015-01-01 00:00:00 UTC.
constexpr std::int64_t first_time = 1420070400;

inline std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

inline void civil(std::int64_t time, int& year, int& month, int& day, int& hour, int& minute) {
  std::int64_t days = time / 86400 + 719468;
  const std::int64_t seconds = time % 86400;
  const std::int64_t era = days / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  hour = static_cast<int>(seconds / 3600);
  minute = static_cast<int>(seconds / 60 % 60);
}

// A wave height that rises and falls over days, with noise.
inline double wave_height(std::size_t station, std::int64_t time, std::uint64_t seed) {
  const double t = static_cast<double>(time - first_time) / 86400.0;
  const double noise =
      static_cast<double>(mix(seed ^ (station * 1000003u) ^ static_cast<std::uint64_t>(time)) %
                          1000) /
      2000.0;
  return 1.6 + std::sin(t * 0.9 + static_cast<double>(station)) +
         0.6 * std::sin(t * 0.13 + 2.0 * static_cast<double>(station)) + noise;
}

inline double station_latitude(std::size_t station) {
  return 25.0 + static_cast<double>(station % 20) * 1.25;
}
inline double station_longitude(std::size_t station) {
  return -80.0 + static_cast<double>(station / 20) * 2.5;
}

// Observations: `per_station` records every 30 minutes from first_time at
// each of `stations` stations NDBC_44000, NDBC_44001, ...
inline void write_observations(std::FILE* out, std::size_t stations, std::size_t per_station) {
  std::fputs(
      " % IMEDS generic format ver. 1.0 wave-height\r\n"
      " % year month day hour min sec hs (m)\r\n"
      " NDBC UTC NAVD\r\n",
      out);
  char line[128];
  for (std::size_t s = 0; s < stations; ++s) {
    std::fprintf(out, " NDBC_%05zu   %-25.17g%-25.17g\r\n", 44000 + s, station_latitude(s),
                 station_longitude(s));
    for (std::size_t k = 0; k < per_station; ++k) {
      const std::int64_t time = first_time + static_cast<std::int64_t>(k) * 1800;
      int year, month, day, hour, minute;
      civil(time, year, month, day, hour, minute);
      const bool missing = mix(s * 7919u + k) % 100 == 0;
      const double value = missing ? -999.0 : wave_height(s, time, 1);
      const int length = std::snprintf(line, sizeof line, "%7d%7d%7d%7d%7d%7d%14.4f\r\n", year,
                                       month, day, hour, minute, 0, value);
      std::fwrite(line, 1, static_cast<std::size_t>(length), out);
    }
  }
}

// A model: `per_station` values every 30 minutes from first_time + 15
// minutes, so that every observation falls between two of them, at stations
// named 44000, 44001, ... (no NDBC_: matched by name all the same).
inline void write_model(std::FILE* out, std::size_t stations, std::size_t per_station,
                        std::uint64_t seed) {
  std::fputs("% IMEDS generic format\n% year month day hour min value\nMODEL UTC MSL m\n", out);
  char line[96];
  for (std::size_t s = 0; s < stations; ++s) {
    std::fprintf(out, "%05zu %.6f %.6f\n", 44000 + s, station_latitude(s), station_longitude(s));
    for (std::size_t k = 0; k < per_station; ++k) {
      const std::int64_t time = first_time + 900 + static_cast<std::int64_t>(k) * 1800;
      int year, month, day, hour, minute;
      civil(time, year, month, day, hour, minute);
      const double value = 0.05 + 0.95 * wave_height(s, time, seed);
      const int length = std::snprintf(line, sizeof line, "%d %d %d %d %d %.4f\n", year, month, day,
                                       hour, minute, value);
      std::fwrite(line, 1, static_cast<std::size_t>(length), out);
    }
  }
}

}  // namespace bench_files
