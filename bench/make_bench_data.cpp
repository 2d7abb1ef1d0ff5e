// bench/make_bench_data.cpp
//
// Writes a synthetic input set for timing whole runs of quillmore:
//
//   make_bench_data <directory> <stations> <records_per_station> [seed]
//
// creates <directory> if needed and writes into it NDBC_Stations.txt (the count, then one line
// "stnid lon lat filename" per station) and one observation file per station, <stnid>.txt, of
// <records_per_station> records. Each record is one LF-ended line of 25 blank-separated items
// that looks like a real NDBC hourly2 line made into an observation record: station id, year,
// zero-padded month, day, hour and minute, the fourteen values WDIR WSPD GST WVHT DPD APD MWD
// PRES ATMP WTMP DEWP VIS PTDY TIDE in their NDBC column widths, then hs, -999, tp, tm and dir
// (hs, tp, tm, dir repeat WVHT, DPD, APD, MWD). A missing value is -999 standing where NDBC
// writes MM, so it takes two characters more than the column. A record is about 140 bytes.
//
// The output depends only on the arguments: the values come from splitmix64, seeded per
// station from the seed (default 1) and the station's index. Records run forward in time from
// 2010-01-01 00:00 in steps of 10 minutes. The program uses the standard library only, formats
// numbers by hand and writes in blocks of 1 MiB, so it stays close to the disk's speed. Any
// failure ends it with a message on standard error and exit status 1; files already written
// stay.

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr std::size_t block_size = std::size_t{1} << 20;
constexpr std::size_t longest_record = 512;  // far above any record this program writes
constexpr std::uint64_t default_seed = 1;

[[noreturn]] void fail(const std::string& what, int error_number) {
  std::fprintf(stderr, "make_bench_data: %s: %s\n", what.c_str(), std::strerror(error_number));
  std::exit(1);
}

[[noreturn]] void usage() {
  std::fputs("usage: make_bench_data <directory> <stations> <records_per_station> [seed]\n",
             stderr);
  std::exit(1);
}

// splitmix64 (Steele, Lea and Flood): one 64-bit state, full period, good enough for test data.
struct random_source {
  std::uint64_t state;
};

std::uint64_t next_random(random_source& r) {
  std::uint64_t z = (r.state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Uniform in [lo, hi]; requires hi - lo < 2^32. Multiply-shift instead of modulo: no division.
std::int64_t random_between(random_source& r, std::int64_t lo, std::int64_t hi) {
  const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
  return lo + static_cast<std::int64_t>(((next_random(r) >> 32) * span) >> 32);
}

// True with probability per_mille / 1000.
bool chance(random_source& r, std::int64_t per_mille) {
  return random_between(r, 0, 999) < per_mille;
}

// An output file with its own block buffer; fwrite is called once per block.
struct block_file {
  std::FILE* file = nullptr;
  std::string path;
  std::vector<char> buffer;
  std::size_t used = 0;
  std::uint64_t bytes_written = 0;
};

void open_block_file(block_file& f, const std::filesystem::path& path) {
  f.path = path.string();
  f.file = std::fopen(f.path.c_str(), "wb");
  if (f.file == nullptr) fail(f.path, errno);
  f.buffer.resize(block_size);
  f.used = 0;
}

void flush_block(block_file& f) {
  if (f.used != 0 && std::fwrite(f.buffer.data(), 1, f.used, f.file) != f.used) fail(f.path, errno);
  f.bytes_written += f.used;
  f.used = 0;
}

void close_block_file(block_file& f) {
  flush_block(f);
  if (std::fclose(f.file) != 0) fail(f.path, errno);
  f.file = nullptr;
}

// Room for one more record; the writers below never check the end of the buffer themselves.
char* record_space(block_file& f) {
  if (block_size - f.used < longest_record) flush_block(f);
  return f.buffer.data() + f.used;
}

char* put_text(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

char* put_blanks(char* p, int count) {
  for (; count > 0; --count) *p++ = ' ';
  return p;
}

// A blank, then the two digits of 0 <= v <= 99 (month, day, hour, minute).
char* put_two_digits(char* p, int v) {
  *p++ = ' ';
  *p++ = static_cast<char>('0' + v / 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

// A blank, then scaled / 10^decimals right-aligned in width characters, with a leading '+' on
// non-negative values when plus_sign is set (NDBC's PTDY column). At least one digit stands
// before the decimal point.
char* put_number(char* p, int width, std::int64_t scaled, int decimals, bool plus_sign = false) {
  char digits[32];
  char* end = digits + sizeof digits;
  char* q = end;
  const bool negative = scaled < 0;
  auto magnitude = static_cast<std::uint64_t>(negative ? -scaled : scaled);
  for (int i = 0; i < decimals; ++i) {
    *--q = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (decimals > 0) *--q = '.';
  do {
    *--q = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) {
    *--q = '-';
  } else if (plus_sign) {
    *--q = '+';
  }
  const auto length = static_cast<int>(end - q);
  *p++ = ' ';
  p = put_blanks(p, width - length);
  std::memcpy(p, q, static_cast<std::size_t>(length));
  return p + length;
}

// A missing value: where NDBC writes MM right-aligned in the column, -999 takes its place.
char* put_missing(char* p, int width) {
  *p++ = ' ';
  p = put_blanks(p, width - 2);
  return put_text(p, "-999");
}

// A value of the record that may be missing.
struct reading {
  bool present;
  std::int64_t scaled;  // the value times 10^decimals of its column
};

char* put_reading(char* p, int width, const reading& v, int decimals, bool plus_sign = false) {
  return v.present ? put_number(p, width, v.scaled, decimals, plus_sign) : put_missing(p, width);
}

struct clock_time {
  int year, month, day, hour, minute;
};

bool is_leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : days[m - 1];
}

void advance_ten_minutes(clock_time& t) {
  if ((t.minute += 10) < 60) return;
  t.minute = 0;
  if (++t.hour < 24) return;
  t.hour = 0;
  if (++t.day <= days_in_month(t.year, t.month)) return;
  t.day = 1;
  if (++t.month <= 12) return;
  t.month = 1;
  ++t.year;
}

// What stays fixed for a station: its climate. Values are in tenths.
struct station_climate {
  std::int64_t pressure;     // mean sea-level pressure
  std::int64_t water;        // mean water temperature
  std::int64_t wave_height;  // typical significant wave height
};

// Steps 1 to 4 of one record: time, the fourteen values, the five wave items, LF.
char* put_record(char* p, random_source& r, std::string_view stnid, const clock_time& t,
                 const station_climate& c) {
  // Step 1: station id, year and the zero-padded month, day, hour, minute.
  p = put_text(p, stnid);
  p = put_number(p, 4, t.year, 0);
  p = put_two_digits(p, t.month);
  p = put_two_digits(p, t.day);
  p = put_two_digits(p, t.hour);
  p = put_two_digits(p, t.minute);

  // Step 2: draw the values. Waves are missing as a group, as when a buoy's wave system is
  // down; VIS and TIDE are rare at buoys, PTDY comes once an hour.
  const reading wdir{!chance(r, 30), random_between(r, 0, 360)};
  const std::int64_t speed = random_between(r, 0, 250);
  const bool wind = !chance(r, 20);
  const reading wspd{wind, speed};
  const reading gst{wind, speed + random_between(r, 0, 60)};
  const bool waves = !chance(r, 200);
  const std::int64_t height = c.wave_height / 2 + random_between(r, 0, c.wave_height);
  const reading wvht{waves, height};
  const reading dpd{waves && !chance(r, 40), random_between(r, 3, 17)};
  const reading apd{waves, random_between(r, 25, 110)};
  const reading mwd{waves && !chance(r, 80), random_between(r, 0, 360)};
  const reading pres{!chance(r, 20), c.pressure + random_between(r, -250, 250)};
  const std::int64_t water = c.water + random_between(r, -20, 20);
  const reading atmp{!chance(r, 50), water + random_between(r, -80, 40)};
  const reading wtmp{!chance(r, 50), water};
  const reading dewp{!chance(r, 300), water + random_between(r, -120, 0)};
  const reading vis{chance(r, 100), random_between(r, 0, 110)};
  const reading ptdy{t.minute == 50 && !chance(r, 100), random_between(r, -30, 30)};
  const reading tide{chance(r, 50), random_between(r, -300, 300)};

  // Step 3: the fourteen values in the hourly2 column widths and decimals.
  p = put_reading(p, 3, wdir, 0);
  p = put_reading(p, 4, wspd, 1);
  p = put_reading(p, 4, gst, 1);
  p = put_reading(p, 5, wvht, 1);
  p = put_reading(p, 5, dpd, 0);
  p = put_reading(p, 5, apd, 1);
  p = put_reading(p, 3, mwd, 0);
  p = put_reading(p, 6, pres, 1);
  p = put_reading(p, 5, atmp, 1);
  p = put_reading(p, 5, wtmp, 1);
  p = put_reading(p, 5, dewp, 1);
  p = put_reading(p, 4, vis, 1);
  p = put_reading(p, 4, ptdy, 1, true);
  p = put_reading(p, 5, tide, 2);

  // Step 4: hs, the unused item, tp, tm, dir; then the line end.
  p = put_reading(p, 5, wvht, 1);
  p = put_text(p, " -999");
  p = put_reading(p, 5, dpd, 0);
  p = put_reading(p, 5, apd, 1);
  p = put_reading(p, 3, mwd, 0);
  *p++ = '\n';
  return p;
}

std::uint64_t parse_count(const char* text, std::uint64_t limit) {
  std::uint64_t v = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, v);
  if (ec != std::errc{} || ptr != end || ptr == text || v > limit) usage();
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) usage();
  const std::filesystem::path directory = argv[1];
  // The converter reads a 32-bit station count; records are bounded only by disk space.
  const std::uint64_t stations = parse_count(argv[2], 1'000'000);
  const std::uint64_t records = parse_count(argv[3], std::uint64_t{1} << 40);
  const std::uint64_t seed = argc == 5 ? parse_count(argv[4], UINT64_MAX) : default_seed;
  const auto started = std::chrono::steady_clock::now();

  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) fail(directory.string(), ec.value());

  // The catalogue: positions from their own random source, so that they do not depend on the
  // number of records.
  random_source places{seed ^ 0x5ca1ab1e0ddba11ULL};
  block_file catalogue;
  open_block_file(catalogue, directory / "NDBC_Stations.txt");
  char* p = record_space(catalogue);
  p = put_text(p, std::to_string(stations));
  *p++ = '\n';
  catalogue.used = static_cast<std::size_t>(p - catalogue.buffer.data());

  std::uint64_t total_bytes = 0;
  block_file observations;
  for (std::uint64_t i = 0; i < stations; ++i) {
    const std::string stnid = std::to_string(40001 + i);
    const std::string filename = stnid + ".txt";
    const std::int64_t lon = random_between(places, -180000, -50000);  // thousandths of a degree
    const std::int64_t lat = random_between(places, -20000, 60000);
    p = record_space(catalogue);
    p = put_text(p, stnid);
    p = put_number(p, 0, lon, 3);
    p = put_number(p, 0, lat, 3);
    *p++ = ' ';
    p = put_text(p, filename);
    *p++ = '\n';
    catalogue.used = static_cast<std::size_t>(p - catalogue.buffer.data());

    // Warmer water and calmer seas toward the equator.
    random_source r{seed * 0x9e3779b97f4a7c15ULL + i};
    const station_climate climate{random_between(r, 10080, 10180),
                                  280 - (lat > 0 ? lat : -lat) / 250, random_between(r, 8, 30)};
    clock_time t{2010, 1, 1, 0, 0};
    open_block_file(observations, directory / filename);
    for (std::uint64_t k = 0; k < records; ++k) {
      char* end = put_record(record_space(observations), r, stnid, t, climate);
      observations.used = static_cast<std::size_t>(end - observations.buffer.data());
      advance_ten_minutes(t);
    }
    close_block_file(observations);
    total_bytes += observations.bytes_written;
    observations.bytes_written = 0;
  }
  close_block_file(catalogue);

  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  const double total_records = static_cast<double>(stations) * static_cast<double>(records);
  std::printf(
      "make_bench_data: %llu stations x %llu records, %llu bytes of records (%.1f per record), "
      "%.2f s\n",
      static_cast<unsigned long long>(stations), static_cast<unsigned long long>(records),
      static_cast<unsigned long long>(total_bytes),
      total_records > 0 ? static_cast<double>(total_bytes) / total_records : 0.0, elapsed.count());
  return 0;
}
