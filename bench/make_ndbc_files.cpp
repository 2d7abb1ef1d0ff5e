// bench/make_ndbc_files.cpp
//
// Writes standard meteorological files in NDBC's own layouts, with values of
// our own, for the preparer's examples and its benchmark:
//
//   make_ndbc_files examples <directory> [--seed N]
//   make_ndbc_files bench <directory> [--stations N] [--records N] [--gzip]
//                   [--members N] [--level N] [--jobs N] [--seed N]
//   make_ndbc_files service <directory> [--stations N] [--years N] [--jobs N] [--seed N]
//
// `examples` writes the small set committed under examples/ndbc: realtime2
// files (<ID>.txt, newest first, every 10 minutes, waves only at :40 and :50),
// one hourly2 file (hour_15.txt) of those stations and others, yearly files of
// every layout era (2007 on, gzip-compressed and overlapping a realtime file;
// 2005-2006; 1999-2004 without TIDE and with values like ".45", and of 2000
// with TIDE only from August; 1998 and earlier with two-digit years,
// zero-padded values like "01.70" and CR LF line ends), and a
// station_table.txt for every station in them. `bench` writes one realtime2
// file per station, <records> records in all (default 10^7 over 100 stations,
// about 0.9 GB), plain or gzip-compressed (<ID>.txt.gz, in <members> gzip
// members each, at zlib level <level>), and their station_table.txt, on
// <jobs> threads (default: one per processor). `service` lays out part of
// NDBC's data folder, for the downloader's benchmark: the yearly files of
// <stations> buoys (default 4) for the <years> years up to 2025 (default 5),
// gzip-compressed, every 10 minutes, under data/historical/stdmet/, and
// data/stations/station_table.txt.
//
// Every value comes from a smooth model of the weather at the station plus
// noise from splitmix64, keyed by the seed (default 1), the station and the
// time, so the same arguments give the same bytes (with the same C library:
// the model calls sin and cos), and a station's records
// agree between its realtime, hourly and yearly files. Station ids, names and
// positions are made up. Numbers are formatted by hand and written in blocks
// of 1 MiB. Any failure ends the program with a message on standard error and
// status 1; files already written stay.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t block_size = std::size_t{1} << 20;
constexpr std::size_t longest_line = 256;  // far above any line this program writes
constexpr std::size_t compressed_block_size = std::size_t{1} << 18;
constexpr std::uint64_t default_seed = 1;
constexpr std::int64_t minutes_per_day = 24 * 60;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "make_ndbc_files: %s\n", what.c_str());
  std::exit(1);
}

[[noreturn]] void fail_errno(const std::string& what, int error_number) {
  fail(what + ": " + std::strerror(error_number));
}

[[noreturn]] void usage() {
  std::fputs(
      "usage: make_ndbc_files examples <directory> [--seed N]\n"
      "       make_ndbc_files bench <directory> [--stations N] [--records N] [--gzip]\n"
      "                       [--members N] [--level N] [--jobs N] [--seed N]\n"
      "  examples  the small example set (realtime2, hourly2, yearly files, station table)\n"
      "  bench     realtime2 files for the benchmark: --records (default 10000000) over\n"
      "            --stations (default 100); --gzip writes <ID>.txt.gz in --members gzip\n"
      "            members (default 1) at zlib --level (default 6), on --jobs threads\n"
      "            (default: one per processor)\n"
      "       make_ndbc_files service <directory> [--stations N] [--years N] [--jobs N]\n"
      "                       [--seed N]\n"
      "  service   NDBC's data folder in part: yearly files (gzip) of --stations buoys\n"
      "            (default 4) for the --years years up to 2025 (default 5), and the table\n",
      stderr);
  std::exit(1);
}

// ---------------------------------------------------------------------------
// Noise: splitmix64 (Steele, Lea and Flood) as a hash of its key.

std::uint64_t mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t hash_of(std::uint64_t seed, std::uint64_t station, std::int64_t time,
                      std::uint64_t what) {
  return mix(mix(mix(seed ^ (station << 20)) ^ static_cast<std::uint64_t>(time)) ^ what);
}

// Uniform in [-1, 1).
double noise(std::uint64_t h) { return static_cast<double>(h >> 11) * 0x1p-52 - 1.0; }

// True with probability per_mille / 1000.
bool happens(std::uint64_t h, std::uint64_t per_mille) { return (h >> 32) % 1000 < per_mille; }

// ---------------------------------------------------------------------------
// Time: minutes since 1970-01-01 00:00 UTC, and the civil date of a day
// number (H. Hinnant's days_from_civil and civil_from_days).

struct civil_time {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0;
};

std::int64_t days_from_civil(int y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return std::int64_t{era} * 146097 + doe - 719468;
}

std::int64_t minutes_at(int y, int m, int d, int hour, int minute) {
  return days_from_civil(y, m, d) * minutes_per_day + hour * 60 + minute;
}

civil_time civil_of(std::int64_t minutes) {
  std::int64_t days = minutes / minutes_per_day;
  std::int64_t rest = minutes % minutes_per_day;
  if (rest < 0) {
    rest += minutes_per_day;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  civil_time t;
  t.year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  t.month = static_cast<int>(m);
  t.day = static_cast<int>(d);
  t.hour = static_cast<int>(rest / 60);
  t.minute = static_cast<int>(rest % 60);
  return t;
}

// ---------------------------------------------------------------------------
// Stations.

struct station_spec {
  std::string id;  // as NDBC writes it in its files and table (may be lower case)
  std::string name;
  std::string owner;  // owner code of the table
  std::string ttype;  // "3-meter discus buoy", "C-MAN station", ...
  std::string hull;
  std::string payload;
  std::string timezone;
  std::string forecast;
  std::string note;            // HTML, may hold a Latin-1 byte
  std::int32_t lat_milli = 0;  // thousandths of a degree, south negative
  std::int32_t lon_milli = 0;  // west negative
  int step = 10;               // minutes between records
  int offset = 0;              // minute of the hour of the first record of each hour
  bool waves = true;
  bool air = true;
  bool dewp = true;
  bool vis = false;
  bool tide = false;
  double air_base = 12;    // mean air temperature, deg C
  double water_base = 12;  // mean water temperature
  std::uint64_t key = 0;   // the station's part of every noise key
};

bool takes_record(const station_spec& s, std::int64_t t) {
  const std::int64_t from_offset = t % 60 - s.offset;
  return ((from_offset % s.step) + s.step) % s.step == 0;
}

// ---------------------------------------------------------------------------
// The weather model: the fourteen quantities of a record, in file order.

enum quantity : int {
  WDIR,
  WSPD,
  GST,
  WVHT,
  DPD,
  APD,
  MWD,
  PRES,
  ATMP,
  WTMP,
  DEWP,
  VIS,
  PTDY,
  TIDE
};
constexpr int quantity_count = 14;

struct reading {
  std::array<double, quantity_count> value{};
  std::array<bool, quantity_count> present{};
};

constexpr double two_pi = 2 * std::numbers::pi;

// 0 (calm) to 1 (storm), smooth in time: two swells of the weather of a few
// days and a day and a half.
double storminess(const station_spec& s, std::uint64_t seed, double hours) {
  const double p0 = two_pi * noise(hash_of(seed, s.key, 0, 1));
  const double p1 = two_pi * noise(hash_of(seed, s.key, 0, 2));
  const double v = 0.5 + 0.32 * std::sin(two_pi * hours / 127.0 + p0) +
                   0.18 * std::sin(two_pi * hours / 41.0 + p1);
  return std::clamp(v, 0.0, 1.0);
}

double pressure(const station_spec& s, std::uint64_t seed, std::int64_t t) {
  const double hours = static_cast<double>(t) / 60.0;
  const double p = two_pi * noise(hash_of(seed, s.key, 0, 3));
  return 1031.0 - 30.0 * storminess(s, seed, hours) + 0.9 * std::sin(two_pi * hours / 12.0 + p);
}

// What the station measured at time t. Which values are present depends on
// the station's sensors, a few dropouts, and, for 10-minute stations, on the
// minute: waves come at :40 and :50, the pressure tendency on the hour.
reading weather_at(const station_spec& s, std::uint64_t seed, std::int64_t t) {
  reading r;
  const double hours = static_cast<double>(t) / 60.0;
  const double storm = storminess(s, seed, hours);
  const auto n = [&](std::uint64_t what) { return noise(hash_of(seed, s.key, t, what)); };

  // Swell: a slower, independent rhythm that sets the period more than the
  // local wind does.
  const double swell_phase = two_pi * noise(hash_of(seed, s.key, 0, 6));
  const double swell = std::clamp(0.5 + 0.35 * std::sin(two_pi * hours / 71.0 + swell_phase) +
                                      0.15 * std::sin(two_pi * hours / 23.0 + 2.0 * swell_phase),
                                  0.0, 1.0);
  r.value[WVHT] = std::clamp(0.25 + 4.6 * storm * storm + 0.9 * swell + 0.04 * n(10), 0.2, 6.0);
  // The dominant period is the inverse of a spectral band's frequency, as
  // NDBC computes it: bands of 0.005 Hz from 0.06 Hz (16.67 s) to 0.33 Hz.
  const double band = std::round((0.25 - 0.17 * swell - 0.03 * storm + 0.01 * n(11)) / 0.005);
  const double frequency = std::clamp(band * 0.005, 0.06, 0.33);
  r.value[DPD] = 1.0 / frequency;
  r.value[APD] = std::clamp(r.value[DPD] * (0.58 + 0.12 * storm) + 0.3 * n(12), 3.0, r.value[DPD]);
  const double swell_turn = two_pi * noise(hash_of(seed, s.key, 0, 4));
  const double mwd = 200.0 + 100.0 * std::sin(two_pi * hours / 97.0 + swell_turn) + 12.0 * n(13);
  r.value[MWD] = std::fmod(std::round(mwd) + 720.0, 360.0);
  const double wdir = r.value[MWD] + 35.0 * std::sin(two_pi * hours / 13.0) + 20.0 * n(14);
  r.value[WDIR] = std::fmod(std::round(wdir) + 719.0, 360.0) + 1.0;  // 1 to 360
  r.value[WSPD] = std::clamp(0.8 + 15.0 * storm + 1.2 * n(15), 0.0, 25.0);
  r.value[GST] = r.value[WSPD] * (1.22 + 0.08 * n(16)) + 0.4;
  r.value[PRES] = pressure(s, seed, t) + 0.1 * n(17);
  r.value[PTDY] = r.value[PRES] - (pressure(s, seed, t - 180) + 0.1 * n(18));
  const double day_of_year = std::fmod(static_cast<double>(t) / minutes_per_day, 365.2425);
  const double season = std::cos(two_pi * (day_of_year - 200.0) / 365.2425);
  r.value[ATMP] = s.air_base + 7.0 * season + 1.2 * std::sin(two_pi * (hours - 9.0) / 24.0) +
                  0.3 * n(19) - 3.0 * storm;
  r.value[WTMP] =
      s.water_base + 4.0 * std::cos(two_pi * (day_of_year - 230.0) / 365.2425) + 0.1 * n(20);
  r.value[DEWP] = r.value[ATMP] - 0.8 - 4.5 * (1.0 - storm) - 0.3 * std::fabs(n(21));
  r.value[VIS] = std::clamp(10.0 - 8.5 * storm + 0.5 * n(22), 0.2, 11.0);
  const double tide_phase = two_pi * noise(hash_of(seed, s.key, 0, 5));
  r.value[TIDE] = 1.6 * std::sin(two_pi * hours / 12.42 + tide_phase) + 0.05 * n(23);

  const civil_time c = civil_of(t);
  const bool ten_minute = s.step == 10;
  const bool wave_minute = !ten_minute || c.minute == 40 || c.minute == 50;
  r.present.fill(true);
  for (int q : {WVHT, DPD, APD, MWD})
    r.present[static_cast<std::size_t>(q)] = s.waves && wave_minute;
  r.present[PTDY] = !ten_minute || c.minute == 0;
  r.present[ATMP] = s.air;
  r.present[DEWP] = s.dewp;
  r.present[VIS] = s.vis;
  r.present[TIDE] = s.tide;
  // Dropouts: a value now and then, and the wave direction a little more often.
  for (int q = 0; q < quantity_count; ++q) {
    if (happens(hash_of(seed, s.key, t, 100 + static_cast<std::uint64_t>(q)), q == MWD ? 15 : 4)) {
      r.present[static_cast<std::size_t>(q)] = false;
    }
  }
  return r;
}

// ---------------------------------------------------------------------------
// Layouts: headers, columns and the spelling of numbers.

enum class layout { realtime2, hourly2, yearly_2007, yearly_2005, yearly_1999, yearly_1998 };

enum class number_style {
  plain,          // 0.67, 1025.4
  zero_padded,    // 01.70, 0983.2, 09.3 (files of the 1980s)
  bare_fraction,  // .45, 6.3 (no zero before the point)
};

struct file_style {
  layout kind = layout::realtime2;
  number_style numbers = number_style::plain;
  bool has_tide = true;         // yearly 1999-2004 and 1998-and-earlier may lack TIDE
  bool crlf = false;            // CR LF after every data line
  bool trailing_blank = false;  // one blank at the end of every data line
  // Lines before this time lack the TIDE value although the header names it,
  // as in NDBC's files of 2000, where TIDE begins in August.
  std::int64_t tide_from = INT64_MIN;
  // Records in [zero_fill_from, zero_fill_to] give WVHT, DPD and APD as
  // zeros, as NDBC's files do for stretches where the wave sensor failed.
  std::int64_t zero_fill_from = INT64_MAX, zero_fill_to = INT64_MIN;
};

struct column_spec {
  int width;              // characters after the separating blank
  int realtime_decimals;  // realtime2 and hourly2
  int yearly_decimals;
  int integer_digits;         // zero-padded style
  std::string_view sentinel;  // yearly layouts
};

constexpr std::array<column_spec, quantity_count> columns = {{
    {3, 0, 0, 3, "999"},     // WDIR
    {4, 1, 1, 2, "99.0"},    // WSPD
    {4, 1, 1, 2, "99.0"},    // GST
    {5, 1, 2, 2, "99.00"},   // WVHT
    {5, 0, 2, 2, "99.00"},   // DPD
    {5, 1, 2, 2, "99.00"},   // APD
    {3, 0, 0, 3, "999"},     // MWD
    {6, 1, 1, 4, "9999.0"},  // PRES
    {5, 1, 1, 2, "999.0"},   // ATMP
    {5, 1, 1, 2, "999.0"},   // WTMP
    {5, 1, 1, 2, "999.0"},   // DEWP
    {4, 1, 1, 2, "99.0"},    // VIS
    {4, 1, 1, 1, ""},        // PTDY (realtime2 and hourly2 only)
    {5, 2, 2, 1, "99.00"},   // TIDE
}};

std::string header_of(const file_style& f) {
  switch (f.kind) {
    case layout::realtime2:
      return "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS "
             "PTDY  TIDE\n"
             "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC  nmi  "
             "hPa    ft\n";
    case layout::hourly2:
      return "#STN  YY   MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  "
             "VIS PTDY  TIDE\n"
             "#txt  yr   mo dy hr mn degT m/s  m/s     m   sec   sec deg    hPa  degC  degC  degC  "
             "nmi  hPa    ft\n";
    case layout::yearly_2007:
      return "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS  "
             "TIDE\n"
             "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC   mi   "
             " "
             "ft\n";
    case layout::yearly_2005:
      return "YYYY MM DD hh mm  WD  WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  DEWP  VIS  "
             "TIDE\n";
    case layout::yearly_1999:
      return f.has_tide ? "YYYY MM DD hh WD   WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  "
                          "DEWP  VIS  TIDE\n"
                        : "YYYY MM DD hh WD   WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  "
                          "DEWP  VIS\n";
    case layout::yearly_1998:
      return f.has_tide
                 ? "YY MM DD hh WD   WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  DEWP  "
                   "VIS  TIDE\n"
                 : "YY MM DD hh WD   WSPD GST  WVHT  DPD   APD  MWD  BAR    ATMP  WTMP  DEWP  "
                   "VIS\n";
  }
  return {};
}

bool is_yearly(layout kind) { return kind != layout::realtime2 && kind != layout::hourly2; }

// A line being built in a fixed buffer of longest_line characters.
struct line_buffer {
  std::array<char, longest_line> text{};
  std::size_t length = 0;
};

void put(line_buffer& line, std::string_view s) {
  std::memcpy(line.text.data() + line.length, s.data(), s.size());
  line.length += s.size();
}

void put_blanks(line_buffer& line, std::size_t count) {
  std::memset(line.text.data() + line.length, ' ', count);
  line.length += count;
}

// A blank, then `text` right-aligned in `width` (wider text takes more room).
void put_field(line_buffer& line, std::string_view text, int width) {
  put_blanks(line, 1);
  const auto w = static_cast<std::size_t>(width);
  if (text.size() < w) put_blanks(line, w - text.size());
  put(line, text);
}

void put_two_digits(line_buffer& line, int v, bool leading_blank) {
  if (leading_blank) put_blanks(line, 1);
  const char digits[2] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  put(line, std::string_view(digits, 2));
}

// The spelling of v with `decimals` decimals in the given style; `plus`
// writes a '+' before values that are not negative (PTDY), and the sign of
// `v` itself decides between "+0.0" and "-0.0".
std::string_view spell(std::array<char, 32>& buffer, double v, int decimals, number_style style,
                       int integer_digits, bool plus) {
  static constexpr std::array<double, 4> scale = {1, 10, 100, 1000};
  const bool negative = std::signbit(v);
  auto magnitude = static_cast<std::uint64_t>(
      std::llround(std::fabs(v) * scale[static_cast<std::size_t>(decimals)]));
  char* const end = buffer.data() + buffer.size();
  char* p = end;
  for (int i = 0; i < decimals; ++i) {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (decimals > 0) *--p = '.';
  int written = 0;
  if (!(style == number_style::bare_fraction && decimals > 0 && magnitude == 0)) {
    do {
      *--p = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
      ++written;
    } while (magnitude != 0);
  }
  if (style == number_style::zero_padded) {
    for (; written < integer_digits; ++written) *--p = '0';
  }
  const bool shows_minus =
      negative &&
      (plus || std::llround(std::fabs(v) * scale[static_cast<std::size_t>(decimals)]) != 0);
  if (shows_minus) {
    *--p = '-';
  } else if (plus) {
    *--p = '+';
  }
  return {p, static_cast<std::size_t>(end - p)};
}

// One data line of station `s` at time `t`, with its line end.
void format_line(line_buffer& line, const file_style& f, const station_spec& s, std::int64_t t,
                 const reading& r) {
  line.length = 0;
  const civil_time c = civil_of(t);
  const bool yearly = is_yearly(f.kind);
  if (f.kind == layout::hourly2) {
    put(line, s.id);
    put_blanks(line, 1);
  }
  std::array<char, 8> year{};
  const auto [year_end, year_error] =
      std::to_chars(year.data(), year.data() + year.size(),
                    f.kind == layout::yearly_1998 ? c.year % 100 : c.year);
  if (year_error != std::errc()) fail("year out of range");
  if (f.kind == layout::yearly_1998 && c.year % 100 < 10) put(line, "0");
  put(line, std::string_view(year.data(), static_cast<std::size_t>(year_end - year.data())));
  put_two_digits(line, c.month, true);
  put_two_digits(line, c.day, true);
  put_two_digits(line, c.hour, true);
  const bool has_minute = f.kind != layout::yearly_1999 && f.kind != layout::yearly_1998;
  if (has_minute) put_two_digits(line, c.minute, true);

  std::array<char, 32> buffer{};
  for (int q = 0; q < quantity_count; ++q) {
    const column_spec& col = columns[static_cast<std::size_t>(q)];
    if (q == PTDY && yearly) continue;
    if (q == TIDE && (!f.has_tide || t < f.tide_from)) continue;
    const auto qi = static_cast<std::size_t>(q);
    if (!r.present[qi]) {
      put_field(line, yearly ? col.sentinel : "MM", col.width);
      continue;
    }
    const int decimals = yearly ? col.yearly_decimals : col.realtime_decimals;
    put_field(line, spell(buffer, r.value[qi], decimals, f.numbers, col.integer_digits, q == PTDY),
              col.width);
  }
  if (f.trailing_blank) put_blanks(line, 1);
  put(line, f.crlf ? "\r\n" : "\n");
}

// ---------------------------------------------------------------------------
// Output files: plain, or gzip through zlib in one or more members.

struct output_file {
  std::FILE* file = nullptr;
  std::string path;
  std::vector<char> buffer;
  std::size_t used = 0;
  bool gzip = false;
  z_stream stream{};
  std::vector<unsigned char> compressed;
  std::uint64_t bytes_in = 0;   // text bytes
  std::uint64_t bytes_out = 0;  // bytes on disk
};

void write_out(output_file& f, const void* data, std::size_t size) {
  if (size != 0 && std::fwrite(data, 1, size, f.file) != size) fail_errno(f.path, errno);
  f.bytes_out += size;
}

void deflate_buffer(output_file& f, int flush) {
  f.stream.next_in = reinterpret_cast<Bytef*>(f.buffer.data());
  f.stream.avail_in = static_cast<uInt>(f.used);
  for (;;) {
    f.stream.next_out = f.compressed.data();
    f.stream.avail_out = static_cast<uInt>(f.compressed.size());
    const int status = deflate(&f.stream, flush);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      fail(f.path + ": zlib deflate failed");
    }
    write_out(f, f.compressed.data(), f.compressed.size() - f.stream.avail_out);
    if (flush == Z_FINISH ? status == Z_STREAM_END : f.stream.avail_in == 0) break;
  }
}

void flush_buffer(output_file& f) {
  if (f.gzip) {
    deflate_buffer(f, Z_NO_FLUSH);
  } else {
    write_out(f, f.buffer.data(), f.used);
  }
  f.used = 0;
}

void open_output(output_file& f, const std::filesystem::path& path, bool gzip, int level) {
  f.path = path.string();
  f.file = std::fopen(f.path.c_str(), "wb");
  if (f.file == nullptr) fail_errno(f.path, errno);
  f.buffer.resize(block_size);
  f.gzip = gzip;
  if (gzip) {
    f.compressed.resize(compressed_block_size);
    // 15 + 16: a gzip header and trailer around the deflate data; the header
    // carries no name and a zero time, so the bytes depend on the text only.
    if (deflateInit2(&f.stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      fail(f.path + ": zlib deflateInit2 failed");
    }
  }
}

void append(output_file& f, std::string_view text) {
  if (block_size - f.used < text.size()) flush_buffer(f);
  std::memcpy(f.buffer.data() + f.used, text.data(), text.size());
  f.used += text.size();
  f.bytes_in += text.size();
}

// Ends the current gzip member and starts the next one.
void end_member(output_file& f) {
  deflate_buffer(f, Z_FINISH);
  f.used = 0;
  if (deflateReset(&f.stream) != Z_OK) fail(f.path + ": zlib deflateReset failed");
}

void close_output(output_file& f) {
  if (f.gzip) {
    deflate_buffer(f, Z_FINISH);
    f.used = 0;
    deflateEnd(&f.stream);
  } else {
    flush_buffer(f);
  }
  if (std::fclose(f.file) != 0) fail_errno(f.path, errno);
  f.file = nullptr;
}

struct totals {
  std::uint64_t files = 0, records = 0, text_bytes = 0, disk_bytes = 0;
};

void count_file(totals& sum, const output_file& f, std::uint64_t records) {
  ++sum.files;
  sum.records += records;
  sum.text_bytes += f.bytes_in;
  sum.disk_bytes += f.bytes_out;
}

// ---------------------------------------------------------------------------
// Whole files.

struct file_request {
  std::filesystem::path path;
  file_style style;
  bool gzip = false;
  int members = 1;
  int level = Z_DEFAULT_COMPRESSION;
};

// The record times of station `s` from `first` to `last` inclusive, oldest
// first or newest first.
std::vector<std::int64_t> record_times(const station_spec& s, std::int64_t first, std::int64_t last,
                                       bool newest_first) {
  std::vector<std::int64_t> times;
  for (std::int64_t t = first; t <= last; ++t) {
    if (takes_record(s, t)) times.push_back(t);
  }
  if (newest_first) std::reverse(times.begin(), times.end());
  return times;
}

// One station's file at the given times. `outage` (per mille) replaces whole
// records by sentinels, as NDBC's archives show where a buoy was silent.
std::uint64_t write_station_file(const file_request& request, const station_spec& s,
                                 std::uint64_t seed, const std::vector<std::int64_t>& times,
                                 std::uint64_t outage, totals& sum) {
  output_file f;
  open_output(f, request.path, request.gzip, request.level);
  append(f, header_of(request.style));
  line_buffer line;
  const std::size_t count = times.size();
  const auto members = static_cast<std::size_t>(request.members);
  std::size_t member = 1;
  for (std::size_t i = 0; i < count; ++i) {
    if (request.gzip && member < members && i == member * count / members) {
      end_member(f);
      ++member;
    }
    reading r = weather_at(s, seed, times[i]);
    if (outage != 0 && happens(hash_of(seed, s.key, times[i], 900), outage)) r.present.fill(false);
    if (times[i] >= request.style.zero_fill_from && times[i] <= request.style.zero_fill_to) {
      for (int q : {WVHT, DPD, APD}) {
        r.value[static_cast<std::size_t>(q)] = 0;
        r.present[static_cast<std::size_t>(q)] = true;
      }
    }
    format_line(line, request.style, s, times[i], r);
    append(f, std::string_view(line.text.data(), line.length));
  }
  close_output(f);
  count_file(sum, f, count);
  return count;
}

// hour_NN.txt: every station's records of one hour, stations in the order of
// their ids' bytes, newest first within a station.
void write_hourly_file(const std::filesystem::path& path, const std::vector<station_spec>& stations,
                       std::uint64_t seed, std::int64_t hour_start, totals& sum) {
  std::vector<const station_spec*> order;
  for (const station_spec& s : stations) order.push_back(&s);
  std::sort(order.begin(), order.end(),
            [](const station_spec* a, const station_spec* b) { return a->id < b->id; });
  file_style style;
  style.kind = layout::hourly2;
  output_file f;
  open_output(f, path, false, 0);
  append(f, header_of(style));
  line_buffer line;
  std::uint64_t records = 0;
  for (const station_spec* s : order) {
    for (std::int64_t t : record_times(*s, hour_start, hour_start + 59, true)) {
      format_line(line, style, *s, t, weather_at(*s, seed, t));
      append(f, std::string_view(line.text.data(), line.length));
      ++records;
    }
  }
  close_output(f);
  count_file(sum, f, records);
}

// A coordinate in the table's LOCATION spelling: "42.512 N" and, for the
// parenthesis, "42&#176;30'43\" N".
std::string decimal_text(std::int32_t milli, char positive, char negative) {
  const std::int32_t m = milli < 0 ? -milli : milli;
  char text[32];
  std::snprintf(text, sizeof text, "%d.%03d %c", m / 1000, m % 1000,
                milli < 0 ? negative : positive);
  return text;
}

std::string dms_text(std::int32_t milli, char positive, char negative) {
  const std::int32_t m = milli < 0 ? -milli : milli;
  const std::int32_t seconds = (m * 36 + 5) / 10;  // thousandths of a degree to seconds, rounded
  char text[48];
  std::snprintf(text, sizeof text, "%d&#176;%d'%d\" %c", seconds / 3600, seconds / 60 % 60,
                seconds % 60, milli < 0 ? negative : positive);
  return text;
}

void write_station_table(const std::filesystem::path& path, std::vector<station_spec> stations,
                         totals& sum) {
  std::sort(stations.begin(), stations.end(),
            [](const station_spec& a, const station_spec& b) { return a.id < b.id; });
  output_file f;
  open_output(f, path, false, 0);
  append(f,
         "# STATION_ID | OWNER | TTYPE | HULL | NAME | PAYLOAD | LOCATION | TIMEZONE | FORECAST | "
         "NOTE\n#\n");
  for (const station_spec& s : stations) {
    const std::string location =
        decimal_text(s.lat_milli, 'N', 'S') + " " + decimal_text(s.lon_milli, 'E', 'W') + " (" +
        dms_text(s.lat_milli, 'N', 'S') + " " + dms_text(s.lon_milli, 'E', 'W') + ")";
    const std::string line = s.id + "|" + s.owner + "|" + s.ttype + "|" + s.hull + "|" + s.name +
                             "|" + s.payload + "|" + location + "|" + s.timezone + "|" +
                             s.forecast + "|" + s.note + "\n";
    append(f, line);
  }
  close_output(f);
  count_file(sum, f, 0);  // a table, not records
}

// ---------------------------------------------------------------------------
// The example set.

station_spec buoy(std::string id, std::string name, std::int32_t lat, std::int32_t lon, int step,
                  int offset, double air, double water) {
  station_spec s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.owner = "N";
  s.ttype = "3-meter discus buoy";
  s.hull = "3D77";
  s.payload = "SCOOP payload";
  s.timezone = lon > -100000 ? "E" : "P";
  s.forecast = " ";
  s.lat_milli = lat;
  s.lon_milli = lon;
  s.step = step;
  s.offset = offset;
  s.air_base = air;
  s.water_base = water;
  return s;
}

std::vector<station_spec> example_stations() {
  std::vector<station_spec> all;
  // Two 10-minute buoys with realtime files; the first also has a yearly
  // file of 2025 that overlaps its realtime file, and both have old files.
  all.push_back(
      buoy("44901", "SEAL LEDGE - 18 NM East of Cape Quill, MA", 42512, -70238, 10, 0, 8, 9));
  all.back().note =
      "<p>The buoy was moved 2 nm to the northeast on 3/14/2024.&nbsp;Its previous position was "
      "42\xB0"
      "30' N 70\xB0"
      "16' W.</p><p>See <a href=\"station_page.php?station=44901\">the "
      "station page</a> for <b>wave</b> data.</p>";
  all.push_back(buoy("41902", "OUTER SHOALS - 40 NM Southeast of Port Mora, NC", 33871, -76904, 10,
                     0, 17, 20));
  all.back().note = "<p>Right whales may be active here from November to April.</p>";
  // Stations of the hourly file only.
  all.push_back(
      buoy("46903", "MOSS BANK - 12 NM West of Halden Point, OR", 44629, -124488, 30, 26, 10, 11));
  all.back().ttype = "Waverider buoy";
  all.back().owner = "SO";
  all.back().air = all.back().dewp = false;
  all.push_back(
      buoy("42904", "TARPON RISE - 95 NM South of Grand Isle, LA", 27642, -90117, 60, 50, 22, 24));
  all.push_back(buoy("qmrm3", "Quillmore Reef Light, ME", 43871, -69552, 60, 0, 6, 7));
  all.back().ttype = "C-MAN station";
  all.back().owner = "N";
  all.back().hull.clear();
  all.back().payload = "DCP";
  all.back().waves = false;
  all.back().vis = true;
  all.back().tide = true;
  all.back().note = "<p>Water level in feet above MLLW &amp; visibility in nautical miles.</p>";
  all.push_back(
      buoy("32906", "SOUTHERN DRIFT - 600 NM West of Isla Palo", -18250, -85120, 60, 0, 19, 20));
  all.back().owner = "WH";
  all.back().ttype = "Moored buoy";
  all.back().waves = false;
  all.push_back(
      buoy("52907", "NORTH REEF - 30 NM North of Kora Island", 15268, 145662, 60, 50, 27, 28));
  all.back().timezone = "K";
  all.push_back(buoy("1902908", "Sailing drone SD 2908", 36902, -123411, 10, 0, 13, 14));
  all.back().owner = "SD";
  all.back().ttype = "Saildrone";
  all.back().waves = false;
  all.back().dewp = false;
  for (std::size_t i = 0; i < all.size(); ++i) all[i].key = i + 1;
  return all;
}

void write_examples(const std::filesystem::path& dir, std::uint64_t seed, totals& sum) {
  const std::vector<station_spec> stations = example_stations();
  const station_spec& first = stations[0];   // 44901
  const station_spec& second = stations[1];  // 41902

  // Realtime files: 2025-12-30 00:00 to 2026-01-01 23:50, newest first.
  const std::int64_t realtime_start = minutes_at(2025, 12, 30, 0, 0);
  const std::int64_t realtime_end = minutes_at(2026, 1, 1, 23, 50);
  file_style realtime;
  realtime.kind = layout::realtime2;
  for (const station_spec* s : {&first, &second}) {
    file_request request;
    request.path = dir / (s->id + ".txt");
    request.style = realtime;
    write_station_file(request, *s, seed, record_times(*s, realtime_start, realtime_end, true), 0,
                       sum);
  }

  // hour_15.txt of 2026-01-01: inside the realtime period of both.
  write_hourly_file(dir / "hour_15.txt", stations, seed, minutes_at(2026, 1, 1, 15, 0), sum);

  // 44901h2025.txt.gz: the last five days of 2025, 10-minute records with one
  // blank at the end of every line, gzip-compressed; its last two days are
  // also in the realtime file.
  {
    file_request request;
    request.path = dir / "44901h2025.txt.gz";
    request.style.kind = layout::yearly_2007;
    request.style.trailing_blank = true;
    request.gzip = true;
    write_station_file(request, first, seed,
                       record_times(first, minutes_at(2025, 12, 27, 0, 0),
                                    minutes_at(2025, 12, 31, 23, 50), false),
                       0, sum);
  }
  // 44901h2003.txt: two days of 2003, hourly, no TIDE, ".45"-style values.
  {
    station_spec hourly = first;
    hourly.step = 60;
    file_request request;
    request.path = dir / "44901h2003.txt";
    request.style.kind = layout::yearly_1999;
    request.style.has_tide = false;
    request.style.numbers = number_style::bare_fraction;
    write_station_file(
        request, hourly, seed,
        record_times(hourly, minutes_at(2003, 7, 14, 0, 0), minutes_at(2003, 7, 15, 23, 0), false),
        20, sum);
  }
  // 44901h2000.txt: a day across the start of August 2000; TIDE is named in
  // the header, but only the August lines have it (all 99.00: no tide gauge).
  {
    station_spec hourly = first;
    hourly.step = 60;
    file_request request;
    request.path = dir / "44901h2000.txt";
    request.style.kind = layout::yearly_1999;
    request.style.tide_from = minutes_at(2000, 8, 1, 0, 0);
    write_station_file(
        request, hourly, seed,
        record_times(hourly, minutes_at(2000, 7, 31, 12, 0), minutes_at(2000, 8, 1, 11, 0), false),
        0, sum);
  }
  // 41902h2005.txt: a day of 2005, hourly at :00 with a minute column; the
  // wave sensor gave zeros from 09:00 to 14:00.
  {
    station_spec hourly = second;
    hourly.step = 60;
    file_request request;
    request.path = dir / "41902h2005.txt";
    request.style.kind = layout::yearly_2005;
    request.style.zero_fill_from = minutes_at(2005, 10, 3, 9, 0);
    request.style.zero_fill_to = minutes_at(2005, 10, 3, 14, 0);
    write_station_file(
        request, hourly, seed,
        record_times(hourly, minutes_at(2005, 10, 3, 0, 0), minutes_at(2005, 10, 3, 23, 0), false),
        0, sum);
  }
  // 41902h1987.txt: three days of 1987, hourly, two-digit years, zero-padded
  // values, CR LF line ends, no wave direction (old buoys had none).
  {
    station_spec old = second;
    old.step = 60;
    file_request request;
    request.path = dir / "41902h1987.txt";
    request.style.kind = layout::yearly_1998;
    request.style.has_tide = false;
    request.style.numbers = number_style::zero_padded;
    request.style.crlf = true;
    std::vector<std::int64_t> times =
        record_times(old, minutes_at(1987, 3, 1, 0, 0), minutes_at(1987, 3, 3, 23, 0), false);
    output_file f;
    open_output(f, request.path, false, 0);
    append(f, header_of(request.style));
    line_buffer line;
    for (std::int64_t t : times) {
      reading r = weather_at(old, seed, t);
      r.present[MWD] = false;
      r.present[DEWP] = false;
      if (happens(hash_of(seed, old.key, t, 900), 30)) r.present.fill(false);
      format_line(line, request.style, old, t, r);
      append(f, std::string_view(line.text.data(), line.length));
    }
    close_output(f);
    count_file(sum, f, times.size());
  }
  write_station_table(dir / "station_table.txt", stations, sum);
}

// ---------------------------------------------------------------------------
// The benchmark set.

struct bench_options {
  std::uint64_t stations = 100;
  std::uint64_t records = 10'000'000;
  bool gzip = false;
  int members = 1;
  int level = Z_DEFAULT_COMPRESSION;
  std::uint64_t jobs = std::max(1u, std::thread::hardware_concurrency());
};

void write_bench(const std::filesystem::path& dir, std::uint64_t seed, const bench_options& o,
                 totals& sum) {
  std::vector<station_spec> stations;
  for (std::uint64_t i = 0; i < o.stations; ++i) {
    // Ids 71001, 71002, ...; positions on a grid off the east and west coasts.
    const auto index = static_cast<std::int32_t>(i);
    station_spec s = buoy(std::to_string(71001 + i), "BENCH BUOY " + std::to_string(i + 1),
                          25000 + (index % 20) * 1100 + index / 20 * 37,
                          (i % 2 == 0 ? -66000 : -118000) - (index % 20) * 700, 10, 0,
                          10.0 + static_cast<double>(i % 15), 12.0 + static_cast<double>(i % 13));
    s.key = 1000 + i;
    stations.push_back(std::move(s));
  }
  // Newest record of every file: 2026-01-01 00:00; records run back from there.
  const std::int64_t newest = minutes_at(2026, 1, 1, 0, 0);
  file_style realtime;
  realtime.kind = layout::realtime2;
  // Each file's bytes depend on its station only, so the files can be shared
  // out among threads (compression is the slow part) without changing them.
  const auto jobs =
      static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min(o.jobs, o.stations)));
  std::vector<totals> job_sums(jobs);
  const auto write_share = [&](std::size_t job) {
    for (std::uint64_t i = job; i < o.stations; i += jobs) {
      const std::uint64_t count = o.records / o.stations + (i < o.records % o.stations ? 1 : 0);
      std::vector<std::int64_t> times(count);
      for (std::uint64_t k = 0; k < count; ++k) {
        times[k] = newest - static_cast<std::int64_t>(k) * 10;
      }
      file_request request;
      request.path = dir / (stations[i].id + (o.gzip ? ".txt.gz" : ".txt"));
      request.style = realtime;
      request.gzip = o.gzip;
      request.members = o.members;
      request.level = o.level;
      write_station_file(request, stations[i], seed, times, 0, job_sums[job]);
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t job = 1; job < jobs; ++job) threads.emplace_back(write_share, job);
  write_share(0);
  for (std::thread& t : threads) t.join();
  for (const totals& part : job_sums) {
    sum.files += part.files;
    sum.records += part.records;
    sum.text_bytes += part.text_bytes;
    sum.disk_bytes += part.disk_bytes;
  }
  write_station_table(dir / "station_table.txt", stations, sum);
}

// ---------------------------------------------------------------------------
// Part of NDBC's data folder, for the downloader's benchmark.

void write_service(const std::filesystem::path& dir, std::uint64_t seed,
                   std::uint64_t station_count, std::uint64_t years, std::uint64_t jobs,
                   totals& sum) {
  std::vector<station_spec> stations;
  for (std::uint64_t i = 0; i < station_count; ++i) {
    const auto index = static_cast<std::int32_t>(i);
    station_spec s = buoy(std::to_string(72001 + i), "SERVICE BUOY " + std::to_string(i + 1),
                          30000 + index * 450, -70000 - index * 380, 10, 0,
                          10.0 + static_cast<double>(i % 15), 12.0 + static_cast<double>(i % 13));
    s.key = 2000 + i;
    stations.push_back(std::move(s));
  }
  const std::filesystem::path yearly_dir = dir / "data" / "historical" / "stdmet";
  std::error_code error;
  std::filesystem::create_directories(yearly_dir, error);
  std::filesystem::create_directories(dir / "data" / "stations", error);
  if (error) fail(dir.string() + ": " + error.message());
  const std::uint64_t files = station_count * years;
  const auto threads_wanted =
      static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min(jobs, files)));
  std::vector<totals> job_sums(threads_wanted);
  const auto write_share = [&](std::size_t job) {
    for (std::uint64_t k = job; k < files; k += threads_wanted) {
      const station_spec& s = stations[k / years];
      const int year = 2025 - static_cast<int>(years - 1) + static_cast<int>(k % years);
      file_request request;
      request.path = yearly_dir / (s.id + "h" + std::to_string(year) + ".txt.gz");
      request.style.kind = layout::yearly_2007;
      request.gzip = true;
      write_station_file(
          request, s, seed,
          record_times(s, minutes_at(year, 1, 1, 0, 0), minutes_at(year, 12, 31, 23, 59), false),
          20, job_sums[job]);
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t job = 1; job < threads_wanted; ++job) threads.emplace_back(write_share, job);
  write_share(0);
  for (std::thread& t : threads) t.join();
  for (const totals& part : job_sums) {
    sum.files += part.files;
    sum.records += part.records;
    sum.text_bytes += part.text_bytes;
    sum.disk_bytes += part.disk_bytes;
  }
  write_station_table(dir / "data" / "stations" / "station_table.txt", stations, sum);
}

std::uint64_t number_argument(std::string_view option, const char* text) {
  std::uint64_t value = 0;
  const std::string_view s(text);
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size())
    fail(std::string(option) + ": not a number: " + text);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) usage();
  const std::string_view mode = argv[1];
  if (mode != "examples" && mode != "bench" && mode != "service") usage();
  const std::filesystem::path dir = argv[2];
  std::uint64_t seed = default_seed;
  bench_options bench;
  std::uint64_t service_stations = 4, service_years = 5;
  for (int i = 3; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool has_value = i + 1 < argc;
    if (option == "--seed" && has_value) {
      seed = number_argument(option, argv[++i]);
    } else if (mode == "service" && option == "--stations" && has_value) {
      service_stations = number_argument(option, argv[++i]);
    } else if (mode == "service" && option == "--years" && has_value) {
      service_years = number_argument(option, argv[++i]);
    } else if (mode == "service" && option == "--jobs" && has_value) {
      bench.jobs = number_argument(option, argv[++i]);
    } else if (mode == "bench" && option == "--stations" && has_value) {
      bench.stations = number_argument(option, argv[++i]);
    } else if (mode == "bench" && option == "--records" && has_value) {
      bench.records = number_argument(option, argv[++i]);
    } else if (mode == "bench" && option == "--members" && has_value) {
      bench.members =
          static_cast<int>(std::min<std::uint64_t>(number_argument(option, argv[++i]), 1000));
    } else if (mode == "bench" && option == "--level" && has_value) {
      bench.level =
          static_cast<int>(std::min<std::uint64_t>(number_argument(option, argv[++i]), 9));
    } else if (mode == "bench" && option == "--jobs" && has_value) {
      bench.jobs = number_argument(option, argv[++i]);
    } else if (mode == "bench" && option == "--gzip") {
      bench.gzip = true;
    } else {
      usage();
    }
  }
  if (bench.stations == 0 || bench.stations > 28999 || bench.members == 0) usage();
  if (service_stations == 0 || service_stations > 999 || service_years == 0 || service_years > 50)
    usage();

  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) fail(dir.string() + ": " + error.message());

  totals sum;
  if (mode == "examples") {
    write_examples(dir, seed, sum);
  } else if (mode == "service") {
    write_service(dir, seed, service_stations, service_years, bench.jobs, sum);
  } else {
    write_bench(dir, seed, bench, sum);
  }
  std::fprintf(
      stderr, "make_ndbc_files: %llu files, %llu records, %llu bytes of text, %llu bytes written\n",
      static_cast<unsigned long long>(sum.files), static_cast<unsigned long long>(sum.records),
      static_cast<unsigned long long>(sum.text_bytes),
      static_cast<unsigned long long>(sum.disk_bytes));
  return 0;
}
