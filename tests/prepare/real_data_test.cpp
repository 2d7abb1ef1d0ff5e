// The whole path on NDBC's real files: quillmore-prepare over every real
// standard meteorological file beside the project, then the conversion, and
// every value written checked against the raw lines.
//
// The expectations come from a reader of NDBC's files written here, apart from
// the preparer's library: a blank split of each line, the columns found by the
// header's names, MM and (in the yearly layouts) each column's own sentinel as
// missing. From it the test knows, per station and time, every raw record that
// could be written, and which one the rules for duplicates keep.
#include "support/real_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"

namespace fs = std::filesystem;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::run_options;
using testing_support::scratch_dir;

namespace {

using testing_support::real_data_folder;

// ---------------------------------------------------------------------------
// The inputs, in command-line order. A directory stands for the files directly
// in it, in name order. Files whose names are not NDBC's own go by --file.

struct input {
  std::string path;     // relative to the real-data folder
  std::string station;  // for --file ID=PATH; empty otherwise
};

const std::vector<input>& inputs() {
  static const std::vector<input> list = {
      {"44013.txt", ""},
      {"44005h2012.txt", ""},
      {"hour_15.txt", ""},
      {"more/yearly-1998-and-earlier", ""},
      {"more/yearly-1999-2004", ""},
      {"more/yearly-2005-2006", ""},
      {"more/yearly-2007-on/44095h2020.txt", ""},
      {"more/yearly-2007-on/46035h2008.txt", ""},
      {"more/yearly-2007-on/46097h201908qc.txt", "46097"},
      {"more/yearly-2007-on/51002h2013.txt", ""},
      {"more/yearly-2007-on/51002h2016.txt", ""},
      {"more/yearly-2007-on/51003h2019.txt", ""},
      {"more/yearly-2007-on/tplm2-2022-01.txt", "TPLM2"},
      {"more/yearly-2007-on/tplm2h2021.txt", ""},
      {"more/realtime2", ""},
      {"more/hourly2", ""},
  };
  return list;
}

// Every station table and activestations.xml, in the order given to
// --stations (a later one replaces an earlier one's positions). The 2012
// table comes first and is left out of the runs that show the error for
// stations without a position.
const std::string table_2012 = "station_table.txt";
const std::vector<std::string> newer_tables = {
    "more/stations/station_table-2024.txt",
    "more/stations/activestations-2022-06-24.xml",
    "more/stations/activestations-2025-06-13.xml",
};

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view bytes) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

double number(std::string_view text) { return std::strtod(std::string(text).c_str(), nullptr); }
long integer(std::string_view text) { return std::strtol(std::string(text).c_str(), nullptr, 10); }

using time_key = std::int64_t;
time_key make_time(long y, long mo, long d, long h, long mi) {
  return (((y * 100 + mo) * 100 + d) * 100 + h) * 100 + mi;
}
std::string time_text(time_key t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld",
                static_cast<long long>(t / 100000000), static_cast<long long>(t / 1000000 % 100),
                static_cast<long long>(t / 10000 % 100), static_cast<long long>(t / 100 % 100),
                static_cast<long long>(t % 100));
  return buffer;
}

// ---------------------------------------------------------------------------
// The raw records.

// One raw data line as the observation line it would become: items 2 to 6 as
// integers, every value as spelled in the file, -999 where missing.
struct candidate {
  time_key time = 0;
  bool wave = false;    // WVHT, DPD, APD or MWD present
  bool yearly = false;  // from a file of a yearly layout
  int file = 0;         // the file's place on the command line
  int line = 0;         // line number in its file, from 1
  std::string text;
};

struct raw_data {
  std::vector<std::string> files;                          // every file, command-line order
  std::map<std::string, std::vector<candidate>> stations;  // sorted by time, then by the rules
  std::size_t records = 0;
  std::map<std::string, std::set<int>> files_of;  // station -> files giving it records
};

// The fourteen values of an observation line, by the header names that give
// them; the yearly layouts' sentinel of each.
constexpr std::array<std::string_view, 14> value_names = {"WDIR", "WSPD", "GST",  "WVHT", "DPD",
                                                          "APD",  "MWD",  "PRES", "ATMP", "WTMP",
                                                          "DEWP", "VIS",  "PTDY", "TIDE"};
constexpr std::array<double, 14> sentinels = {999,  99,  99,  99,  99, 99, 999,
                                              9999, 999, 999, 999, 99, 0,  99};
constexpr int no_sentinel = 12;  // PTDY: never in a yearly layout

int value_index(std::string_view name) {
  if (name == "WD") return 0;
  if (name == "BAR") return 7;
  for (std::size_t i = 0; i < value_names.size(); ++i)
    if (value_names[i] == name) return static_cast<int>(i);
  return -1;
}

void read_raw_file(const std::string& path, const std::string& named_station, int file_index,
                   raw_data& raw) {
  SCOPED_TRACE(path);
  const std::string bytes = read_file(path);
  const std::vector<std::string_view> lines = split_lines(bytes);
  ASSERT_FALSE(lines.empty());
  std::vector<std::string_view> names = split_blanks(lines[0]);
  ASSERT_FALSE(names.empty());
  if (names[0].starts_with('#')) names[0].remove_prefix(1);
  std::size_t first_data = 1;
  if (lines.size() > 1 && lines[1].starts_with('#')) first_data = 2;

  int station_column = -1, year = -1, month = -1, day = -1, hour = -1, minute = -1;
  std::vector<int> value_column(14, -1);
  for (std::size_t c = 0; c < names.size(); ++c) {
    const std::string_view n = names[c];
    const int i = static_cast<int>(c);
    if (n == "STN")
      station_column = i;
    else if (n == "YY" || n == "YYYY")
      year = i;
    else if (n == "MM")
      month = i;
    else if (n == "DD")
      day = i;
    else if (n == "hh")
      hour = i;
    else if (n == "mm")
      minute = i;
    else {
      const int v = value_index(n);
      ASSERT_GE(v, 0) << "header name " << n;
      value_column[static_cast<std::size_t>(v)] = i;
    }
  }
  ASSERT_TRUE(year >= 0 && month >= 0 && day >= 0 && hour >= 0);
  const bool yearly = station_column < 0 && value_column[12] < 0;
  const bool tide_last = names.back() == "TIDE";

  for (std::size_t l = first_data; l < lines.size(); ++l) {
    const std::string_view line = lines[l];
    if (line.starts_with('#')) continue;
    std::vector<std::string_view> fields = split_blanks(line);
    ASSERT_FALSE(fields.empty()) << "blank line " << l + 1;
    bool tide_missing = false;
    if (fields.size() + 1 == names.size() && yearly && tide_last)
      tide_missing = true;
    else
      ASSERT_EQ(fields.size(), names.size()) << "line " << l + 1 << ": " << line;

    candidate c;
    c.yearly = yearly;
    c.file = file_index;
    c.line = static_cast<int>(l + 1);
    const std::string station = station_column >= 0
                                    ? upper(fields[static_cast<std::size_t>(station_column)])
                                    : named_station;
    std::string_view year_text = fields[static_cast<std::size_t>(year)];
    long y = integer(year_text);
    if (year_text.size() == 2) y += 1900;
    const long mo = integer(fields[static_cast<std::size_t>(month)]);
    const long d = integer(fields[static_cast<std::size_t>(day)]);
    const long h = integer(fields[static_cast<std::size_t>(hour)]);
    const long mi = minute >= 0 ? integer(fields[static_cast<std::size_t>(minute)]) : 0;
    c.time = make_time(y, mo, d, h, mi);

    std::array<std::string_view, 14> values;
    for (std::size_t v = 0; v < 14; ++v) {
      const int column = value_column[v];
      std::string_view text = "-999";
      if (column >= 0 && !(tide_missing && v == 13)) {
        text = fields[static_cast<std::size_t>(column)];
        if (text == "MM")
          text = "-999";
        else if (yearly && v != no_sentinel && number(text) == sentinels[v])
          text = "-999";
      }
      values[v] = text;
    }
    c.wave =
        values[3] != "-999" || values[4] != "-999" || values[5] != "-999" || values[6] != "-999";

    std::string& t = c.text;
    t.reserve(160);
    t += station;
    for (long item : {y, mo, d, h, mi}) {
      t += ' ';
      t += std::to_string(item);
    }
    for (std::string_view v : values) {
      t += ' ';
      t += v;
    }
    for (std::string_view v :
         {values[3], std::string_view("-999"), values[4], values[5], values[6]}) {
      t += ' ';
      t += v;
    }
    raw.stations[station].push_back(std::move(c));
    raw.files_of[station].insert(file_index);
    ++raw.records;
  }
}

// The files behind the inputs, in the order the preparer reads them.
std::vector<std::pair<std::string, std::string>> input_files() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const input& in : inputs()) {
    const std::string path = real_data_folder() + "/" + in.path;
    if (fs::is_directory(path)) {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(path))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) files.emplace_back(path + "/" + name, "");
    } else {
      files.emplace_back(path, in.station);
    }
  }
  return files;
}

// The station of a file by NDBC's names: <id>.txt, <id>h<year>.txt; hourly
// files give it per line.
std::string station_of(const std::string& path) {
  std::string stem = fs::path(path).stem().string();
  if (stem.starts_with("hour_")) return "";
  if (stem.size() > 5 && stem[stem.size() - 5] == 'h' &&
      std::all_of(stem.end() - 4, stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
    stem.resize(stem.size() - 5);
  return upper(stem);
}

const raw_data& raw() {
  static const raw_data data = [] {
    raw_data r;
    int index = 0;
    for (const auto& [path, named] : input_files()) {
      r.files.push_back(path);
      read_raw_file(path, named.empty() ? station_of(path) : named, index++, r);
    }
    // Per time, the record the rules keep comes first: one with a wave value,
    // then one of a yearly layout, then the earlier file, then the earlier line.
    for (auto& [station, records] : r.stations)
      std::sort(records.begin(), records.end(), [](const candidate& a, const candidate& b) {
        if (a.time != b.time) return a.time < b.time;
        if (a.wave != b.wave) return a.wave;
        if (a.yearly != b.yearly) return a.yearly;
        if (a.file != b.file) return a.file < b.file;
        return a.line < b.line;
      });
    return r;
  }();
  return data;
}

// ---------------------------------------------------------------------------
// Positions, as the tables spell them: latitude and longitude, S and W
// negative.

struct spelled_position {
  std::string lat, lon;
};

void read_station_table(const std::string& path, std::map<std::string, spelled_position>& out) {
  const std::string bytes = read_file(path);
  for (std::string_view line : split_lines(bytes)) {
    if (line.empty() || line.starts_with('#')) continue;
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t bar = line.find('|', start);
      fields.push_back(
          line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    ASSERT_GE(fields.size(), 7u) << path << ": " << line.substr(0, 80);
    const std::vector<std::string_view> location = split_blanks(fields[6]);
    ASSERT_GE(location.size(), 4u) << path << ": " << fields[6];
    ASSERT_TRUE(location[1] == "N" || location[1] == "S") << fields[6];
    ASSERT_TRUE(location[3] == "E" || location[3] == "W") << fields[6];
    out[upper(fields[0])] = {(location[1] == "S" ? "-" : "") + std::string(location[0]),
                             (location[3] == "W" ? "-" : "") + std::string(location[2])};
  }
}

std::string attribute(std::string_view element, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = element.find(key);
  if (at == std::string_view::npos) return "";
  const std::size_t begin = at + key.size();
  return std::string(element.substr(begin, element.find('"', begin) - begin));
}

void read_active_stations(const std::string& path, std::map<std::string, spelled_position>& out) {
  const std::string bytes = read_file(path);
  std::size_t at = 0;
  int count = 0;
  while ((at = bytes.find("<station ", at)) != std::string::npos) {
    const std::size_t end = bytes.find('>', at);
    const std::string_view element = std::string_view(bytes).substr(at, end - at);
    out[upper(attribute(element, "id"))] = {attribute(element, "lat"), attribute(element, "lon")};
    ++count;
    at = end;
  }
  EXPECT_GT(count, 1000) << path;
}

std::map<std::string, spelled_position> positions(bool with_2012) {
  std::map<std::string, spelled_position> out;
  std::vector<std::string> tables = newer_tables;
  if (with_2012) tables.insert(tables.begin(), table_2012);
  for (const std::string& table : tables) {
    const std::string path = real_data_folder() + "/" + table;
    if (table.ends_with(".xml"))
      read_active_stations(path, out);
    else
      read_station_table(path, out);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Running the preparer.

// The runs that check every value against the raw records take the values
// as read (--qc off); quality control has tests of its own below.
program_result prepare(const scratch_dir& dir, bool with_2012, bool keep_empty, bool convert,
                       const std::string& qc = "off") {
  run_options options;
  options.program = QUILLMORE_PREPARE_BINARY;
  std::vector<std::string>& a = options.arguments;
  a.insert(a.end(), {"--qc", qc});
  if (with_2012) a.insert(a.end(), {"--stations", real_data_folder() + "/" + table_2012});
  for (const std::string& table : newer_tables)
    a.insert(a.end(), {"--stations", real_data_folder() + "/" + table});
  a.insert(a.end(), {"--out", "out"});
  if (keep_empty) a.push_back("--keep-empty");
  if (convert) a.push_back("--convert");
  for (const input& in : inputs()) {
    const std::string path = real_data_folder() + "/" + in.path;
    if (in.station.empty())
      a.push_back(path);
    else
      a.insert(a.end(), {"--file", in.station + "=" + path});
  }
  return testing_support::run_program(dir.path(), options);
}

// Standard error without the warnings for values outside physical ranges.
std::string without_warnings(const std::string& err) {
  std::string out;
  for (std::string_view line : split_lines(err))
    if (!line.starts_with("quillmore-prepare: warning: ")) out.append(line).append("\n");
  return out;
}

// The stations whose records the run writes (with a wave value, or any with
// --keep-empty).
std::vector<std::string> stations_written(bool keep_empty) {
  std::vector<std::string> out;
  for (const auto& [station, records] : raw().stations)
    if (keep_empty ||
        std::any_of(records.begin(), records.end(), [](const candidate& c) { return c.wave; }))
      out.push_back(station);
  return out;  // in byte order of the upper-case id, as the map keeps them
}

// Without the 2012 table some stations of the hourly files have no position:
// the preparer names every one of them, writes nothing and ends with status 2.
void expect_stations_without_position_refused(bool keep_empty) {
  const std::map<std::string, spelled_position> known = positions(false);
  std::vector<std::string> missing;
  for (const std::string& station : stations_written(keep_empty))
    if (!known.contains(station)) missing.push_back(station);
  ASSERT_FALSE(missing.empty()) << "every station is in the newer tables: this run shows nothing";
  std::string list, lines;
  for (std::size_t i = 0; i < missing.size() && i < 20; ++i) {
    list += " " + missing[i];
    lines += "  --position " + missing[i] + ",LAT,LON\n";
  }
  if (missing.size() > 20) {
    list += " ... and " + std::to_string(missing.size() - 20) + " more";
    lines += "  ... and " + std::to_string(missing.size() - 20) + " more\n";
  }

  scratch_dir dir;
  const program_result r = prepare(dir, false, keep_empty, true);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(without_warnings(r.err),
            "quillmore-prepare: no position for " + std::to_string(missing.size()) +
                (missing.size() == 1 ? " station:" : " stations:") + list +
                "\n  give NDBC's station table or activestations.xml with --stations FILE, or each "
                "position with --position ID,LAT,LON (latitude first):\n" +
                lines);
  EXPECT_FALSE(fs::exists(dir.file("out")));
}

// ---------------------------------------------------------------------------
// Checking what a run wrote.

// One observation line, as far as the IMEDS files need it.
struct written_record {
  std::array<long, 5> time{};
  std::string hs, tp, tm, dir;
};

constexpr int report_limit = 10;  // failures shown per kind, so a fault does not flood the log

// Checks one station's observation file against the raw records; returns its
// lines for the IMEDS check.
std::vector<written_record> check_observation_file(const std::string& station,
                                                   const std::string& bytes, bool keep_empty,
                                                   std::map<std::string, int>& failures) {
  SCOPED_TRACE(station);
  auto fail = [&](const std::string& kind) { return ++failures[kind] <= report_limit; };
  const std::vector<candidate>& records = raw().stations.at(station);
  std::vector<written_record> written;
  EXPECT_TRUE(!bytes.empty() && bytes.back() == '\n');
  EXPECT_EQ(bytes.find('\r'), std::string::npos);

  std::size_t next = 0;  // the first raw record of a time not yet reached
  time_key previous = -1;
  for (std::string_view line : split_lines(bytes)) {
    if (line.empty()) continue;
    const std::vector<std::string_view> items = split_blanks(line);
    if (items.size() != 25) {
      if (fail("items")) ADD_FAILURE() << "not 25 items: " << line;
      continue;
    }
    EXPECT_EQ(items[0], station);
    EXPECT_EQ(items[1].size(), 4u) << line;
    written_record w;
    std::string text(items[0]);
    for (std::size_t i = 0; i < 5; ++i) {
      w.time[i] = integer(items[i + 1]);
      text += " " + std::to_string(w.time[i]);
    }
    for (std::size_t i = 6; i < 25; ++i) text += " " + std::string(items[i]);
    w.hs = items[20];
    w.tp = items[22];
    w.tm = items[23];
    w.dir = items[24];
    const time_key t = make_time(w.time[0], w.time[1], w.time[2], w.time[3], w.time[4]);
    if (t <= previous && fail("order")) ADD_FAILURE() << "not after the line before: " << line;
    previous = t;

    // Raw times passed over must have nothing the run had to write.
    while (next < records.size() && records[next].time < t) {
      if ((keep_empty || records[next].wave) && fail("left out"))
        ADD_FAILURE() << "raw record of " << time_text(records[next].time) << " (file "
                      << raw().files[static_cast<std::size_t>(records[next].file)] << ", line "
                      << records[next].line << ") has no line";
      const time_key passed = records[next].time;
      while (next < records.size() && records[next].time == passed) ++next;
    }
    if (next == records.size() || records[next].time != t) {
      if (fail("time")) ADD_FAILURE() << "no raw record of this station has this time: " << line;
      written.push_back(std::move(w));
      continue;
    }
    std::size_t end = next;
    bool raw_line = false;
    while (end < records.size() && records[end].time == t) raw_line |= records[end++].text == text;
    const candidate& kept = records[next];
    if (!raw_line) {
      if (fail("not raw"))
        ADD_FAILURE() << "equals no raw record of its time: " << line << "\n  kept should be "
                      << kept.text;
    } else if (kept.text != text && fail("rules")) {
      ADD_FAILURE() << "the rules keep " << raw().files[static_cast<std::size_t>(kept.file)]
                    << " line " << kept.line << ":\n  " << kept.text << "\nwritten:\n  " << text;
    }
    if (!keep_empty && !kept.wave && fail("empty"))
      ADD_FAILURE() << "written without a wave value: " << line;
    next = end;
    written.push_back(std::move(w));
  }
  for (; next < records.size(); ++next)
    if ((keep_empty || records[next].wave) && fail("left out"))
      ADD_FAILURE() << "raw record of " << time_text(records[next].time) << " (file "
                    << raw().files[static_cast<std::size_t>(records[next].file)] << ", line "
                    << records[next].line << ") has no line";
  return written;
}

// A value as the IMEDS files give it: hs, tp and tm as read, the direction
// turned to 270 - MWD (once more by 360 when negative), -999 left as it is.
double imeds_value(const std::string& text, bool direction) {
  const double v = number(text);
  if (!direction || v == -999) return v;
  const double turned = 270 - v;
  return turned < 0 ? turned + 360 : turned;
}

void check_imeds_file(const std::string& path, const std::vector<std::string>& stations,
                      const std::map<std::string, spelled_position>& where,
                      const std::map<std::string, std::vector<written_record>>& written,
                      std::string written_record::*quantity) {
  SCOPED_TRACE(path);
  const std::string bytes = read_file(path);
  ASSERT_TRUE(bytes.ends_with("\r\n"));
  std::vector<std::string_view> lines;
  for (std::string_view line : split_lines(bytes)) lines.push_back(line);
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with(" % IMEDS generic format ver. 1.0"));
  const bool direction = quantity == &written_record::dir;
  int failures = 0;
  std::size_t l = 3;
  for (const std::string& station : stations) {
    ASSERT_LT(l, lines.size()) << "no line for " << station;
    const std::vector<std::string_view> head = split_blanks(lines[l++]);
    ASSERT_EQ(head.size(), 3u) << station;
    EXPECT_EQ(head[0], "NDBC_" + station);
    EXPECT_EQ(number(head[1]), number(where.at(station).lat)) << station;
    EXPECT_EQ(number(head[2]), number(where.at(station).lon)) << station;
    for (const written_record& w : written.at(station)) {
      ASSERT_LT(l, lines.size()) << "data lines of " << station << " end early";
      const std::string_view line = lines[l++];
      const std::vector<std::string_view> items = split_blanks(line);
      bool same = items.size() == 7 && integer(items[5]) == 0;
      for (std::size_t i = 0; same && i < 5; ++i) same = integer(items[i]) == w.time[i];
      const double expected = imeds_value(w.*quantity, direction);
      same = same && std::fabs(number(items[6]) - expected) <= 0.5e-4 + 1e-9 * std::fabs(expected);
      if (!same && ++failures <= report_limit)
        ADD_FAILURE() << station << ": " << line << "\n  expected " << w.time[0] << " " << w.time[1]
                      << " " << w.time[2] << " " << w.time[3] << " " << w.time[4] << " 0 "
                      << expected;
    }
  }
  EXPECT_EQ(l, lines.size()) << "lines after the last station's records";
  EXPECT_EQ(failures, 0);
}

// The report's table: one row per station written, then the totals.
struct report_row {
  std::map<std::string, long> counts;
  std::string first, last;
};

void check_report(const std::string& err, const std::vector<std::string>& stations,
                  const std::map<std::string, std::vector<written_record>>& written) {
  const std::string report = without_warnings(err);
  const std::vector<std::string_view> lines = split_lines(report);
  auto header = std::find_if(lines.begin(), lines.end(),
                             [](std::string_view l) { return l.starts_with("station "); });
  ASSERT_NE(header, lines.end()) << err;
  const std::vector<std::string_view> names = split_blanks(*header);
  ASSERT_TRUE(names.size() >= 4 && names[names.size() - 2] == "first" && names.back() == "last")
      << *header;
  std::map<std::string, report_row> rows;
  std::vector<std::string> order;
  auto line = header + 1;
  for (; line != lines.end() && !line->starts_with(' ') && !line->starts_with("quillmore-prepare:");
       ++line) {
    const std::vector<std::string_view> items = split_blanks(*line);
    // Each time is a date and a time of day.
    ASSERT_EQ(items.size(), names.size() + 2) << *line;
    report_row row;
    for (std::size_t i = 1; i + 2 < names.size(); ++i) {
      char* end = nullptr;
      const std::string text(items[i]);
      row.counts[std::string(names[i])] = std::strtol(text.c_str(), &end, 10);
      EXPECT_EQ(*end, '\0') << *line;
    }
    row.first = std::string(items[items.size() - 4]) + " " + std::string(items[items.size() - 3]);
    row.last = std::string(items[items.size() - 2]) + " " + std::string(items[items.size() - 1]);
    order.emplace_back(items[0]);
    rows[std::string(items[0])] = row;
  }
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.back(), "total");
  order.pop_back();
  EXPECT_EQ(order, stations) << "the report's stations";

  long written_total = 0;
  for (const std::string& station : stations) {
    SCOPED_TRACE(station);
    ASSERT_TRUE(rows.contains(station));
    report_row& row = rows[station];
    const std::vector<written_record>& w = written.at(station);
    const std::vector<candidate>& records = raw().stations.at(station);
    EXPECT_EQ(row.counts["written"], static_cast<long>(w.size()));
    EXPECT_EQ(row.counts["read"], static_cast<long>(records.size()));
    EXPECT_EQ(row.counts["files"], static_cast<long>(raw().files_of.at(station).size()));
    EXPECT_EQ(row.counts["read"], row.counts["written"] + row.counts["dupl"] +
                                      row.counts["no-wave"] + row.counts["window"]);
    long no_hs = 0, no_tp = 0, no_tm = 0, no_dir = 0;
    for (const written_record& r : w) {
      no_hs += r.hs == "-999";
      no_tp += r.tp == "-999";
      no_tm += r.tm == "-999";
      no_dir += r.dir == "-999";
    }
    EXPECT_EQ(row.counts["no-hs"], no_hs);
    EXPECT_EQ(row.counts["no-tp"], no_tp);
    EXPECT_EQ(row.counts["no-tm"], no_tm);
    EXPECT_EQ(row.counts["no-dir"], no_dir);
    if (!w.empty()) {
      const auto& f = w.front().time;
      const auto& b = w.back().time;
      EXPECT_EQ(row.first, time_text(make_time(f[0], f[1], f[2], f[3], f[4])));
      EXPECT_EQ(row.last, time_text(make_time(b[0], b[1], b[2], b[3], b[4])));
    }
    written_total += static_cast<long>(w.size());
  }
  report_row& total = rows["total"];
  EXPECT_EQ(total.counts["written"], written_total);
  // The totals account for every record read, also those of stations that
  // have nothing written (every record without a wave value) and so no row.
  EXPECT_EQ(total.counts["read"], static_cast<long>(raw().records));
  EXPECT_EQ(total.counts["read"], total.counts["written"] + total.counts["dupl"] +
                                      total.counts["no-wave"] + total.counts["window"]);
  EXPECT_EQ(total.counts["files"], static_cast<long>(raw().files.size()));
  ASSERT_FALSE(lines.empty());
  const std::string_view closing =
      lines.back().empty() && lines.size() > 1 ? lines[lines.size() - 2] : lines.back();
  EXPECT_EQ(closing.substr(0, closing.find(" (")),
            "quillmore-prepare: read " + std::to_string(raw().files.size()) + " files");
  // "... with N stations and its page", then perhaps how many stations had
  // nothing to write.
  const std::string listed =
      " with " + std::to_string(stations.size()) + " stations and out/report.html";
  const std::size_t at = closing.find(listed);
  ASSERT_NE(at, std::string_view::npos) << closing;
  const std::string_view rest = closing.substr(at + listed.size());
  EXPECT_TRUE(rest.empty() || rest.starts_with("; ")) << closing;
}

// Everything the run left in out/: the catalogue, the observation files and
// the four IMEDS files, with the converter's console lines (in out/convert.log
// when the preparer ran the conversion) and the report.
void check_run(const scratch_dir& dir, bool keep_empty, const std::string& console,
               const std::string& err, bool with_log) {
  const std::vector<std::string> stations = stations_written(keep_empty);
  const std::map<std::string, spelled_position> where = positions(true);

  std::string catalogue = std::to_string(stations.size()) + "\n";
  // The output directory's lock file and the manifest of what was written.
  std::set<std::string> expected_files = {
      ".quillmore.lock", ".quillmore.manifest", "NDBC_Stations.txt", "qc.csv",        "report.html",
      "hs_NDBC.IMEDS",   "tp_NDBC.IMEDS",       "tm_NDBC.IMEDS",     "dir_NDBC.IMEDS"};
  if (with_log) expected_files.insert("convert.log");
  for (const std::string& station : stations) {
    ASSERT_TRUE(where.contains(station)) << station;
    catalogue += station + " " + where.at(station).lon + " " + where.at(station).lat + " " +
                 station + "_obs.txt\n";
    expected_files.insert(station + "_obs.txt");
  }
  EXPECT_EQ(dir.read("out/NDBC_Stations.txt"), catalogue);
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir.file("out")))
    found.insert(entry.path().filename().string());
  EXPECT_EQ(found, expected_files);

  std::map<std::string, std::vector<written_record>> written;
  std::map<std::string, int> failures;
  for (const std::string& station : stations)
    written[station] = check_observation_file(station, dir.read("out/" + station + "_obs.txt"),
                                              keep_empty, failures);
  for (const auto& [kind, count] : failures)
    ADD_FAILURE() << count << " failures of kind '" << kind << "'";

  check_imeds_file(dir.file("out/hs_NDBC.IMEDS"), stations, where, written, &written_record::hs);
  check_imeds_file(dir.file("out/tp_NDBC.IMEDS"), stations, where, written, &written_record::tp);
  check_imeds_file(dir.file("out/tm_NDBC.IMEDS"), stations, where, written, &written_record::tm);
  check_imeds_file(dir.file("out/dir_NDBC.IMEDS"), stations, where, written, &written_record::dir);

  // The converter's console: one line per station in catalogue order, then
  // its closing line (lines are padded with blanks).
  std::vector<std::string> shown;
  for (std::string_view line : split_lines(console)) {
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    shown.emplace_back(line);
  }
  std::vector<std::string> expected_console;
  for (const std::string& station : stations)
    expected_console.push_back(" Processing Station: " + station);
  expected_console.push_back(" Finished processing data, have a wonderful day");
  EXPECT_EQ(shown, expected_console);

  check_report(err, stations, written);
}

TEST(real_files, prepared_and_converted_value_by_value) {
  SKIP_WITHOUT_REAL_DATA();
  ASSERT_GT(raw().records, 100000u);
  // The real files decide times by three of the four rules (no time is given
  // by two files of one kind): check that they still do, so that the checks
  // of the kept record below have something to bite on.
  int by_wave = 0, by_layout = 0, by_line = 0;
  for (const auto& [station, records] : raw().stations)
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
      const candidate& a = records[i];
      const candidate& b = records[i + 1];
      if (a.time != b.time || (i > 0 && records[i - 1].time == a.time) || a.text == b.text)
        continue;
      by_wave += a.wave != b.wave;
      by_layout += a.wave == b.wave && a.yearly != b.yearly;
      by_line += a.wave == b.wave && a.yearly == b.yearly && a.file == b.file;
    }
  EXPECT_GT(by_wave, 0);
  EXPECT_GT(by_layout, 0);
  EXPECT_GT(by_line, 0);

  expect_stations_without_position_refused(false);

  scratch_dir dir;
  const program_result r = prepare(dir, true, false, true);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string converted = "quillmore-prepare: converted " +
                                std::to_string(stations_written(false).size()) +
                                " stations; their lines are in out/convert.log\n";
  const std::string report = without_warnings(r.err);
  EXPECT_EQ(report.substr(0, converted.size()), converted);
  check_run(dir, false, dir.read("out/convert.log"), r.err, true);
}

// With --keep-empty every raw time is written; the conversion is run by the
// converter itself in the output directory.
TEST(real_files, prepared_with_empty_records_kept_and_converted_value_by_value) {
  SKIP_WITHOUT_REAL_DATA();
  expect_stations_without_position_refused(true);

  scratch_dir dir;
  const program_result r = prepare(dir, true, true, false);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const program_result c = testing_support::run_program(dir.file("out"));
  ASSERT_EQ(c.exit_status, 0) << c.err;
  EXPECT_EQ(c.err, "");
  check_run(dir, true, c.out, r.err, false);
}

// ---------------------------------------------------------------------------
// Quality control on the real files.

// qc.csv's rows, split at commas (no field of these runs needs quoting).
std::vector<std::vector<std::string>> qc_rows(const std::string& bytes) {
  std::vector<std::vector<std::string>> rows;
  for (std::string_view line : split_lines(bytes)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string_view::npos;
         start = comma + 1)
      fields.emplace_back(line.substr(start, comma - start));
    fields.emplace_back(line.substr(start));
    rows.push_back(std::move(fields));
  }
  return rows;
}

// The checks find NDBC's zero fill (764 records: all of April 2005 at 44005,
// 46 at 42040, 1 at 46035) and three spikes, all real faults; nothing is out
// of range and nothing is stuck. By default the fill is masked in the
// observation files and so in all four IMEDS files, the spikes only flagged;
// every other value is written as --qc off writes it.
TEST(real_files, quality_control_masks_the_zero_fill_and_flags_the_spikes) {
  SKIP_WITHOUT_REAL_DATA();
  scratch_dir checked, as_read;
  const program_result r = prepare(checked, true, false, true, "standard");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const program_result off = prepare(as_read, true, false, false, "off");
  ASSERT_EQ(off.exit_status, 0) << off.err;

  const auto rows = qc_rows(checked.read("out/qc.csv"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"station", "time", "quantity", "value", "check",
                                               "action", "file", "line"}));
  std::map<std::string, std::set<std::string>> records_of;  // check: station and time
  std::map<std::string, std::set<std::string>> masked;      // station: "time quantity"
  std::set<std::string> april_44005;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& row = rows[i];
    ASSERT_EQ(row.size(), 8u);
    records_of[row[4]].insert(row[0] + " " + row[1]);
    EXPECT_EQ(row[5], row[4] == "spike" ? "flagged" : "masked") << row[4];
    if (row[5] == "masked") masked[row[0]].insert(row[1] + " " + row[2]);
    if (row[0] == "44005" && row[4] == "zero-fill" && row[1].starts_with("2005-04-"))
      april_44005.insert(row[1]);
  }
  EXPECT_EQ(records_of["zero-fill"].size(), 764u);
  EXPECT_EQ(records_of["range"].size(), 0u);
  EXPECT_EQ(records_of["spike"].size(), 3u);
  EXPECT_EQ(records_of["stuck"].size(), 0u);
  ASSERT_EQ(april_44005.size(), 717u);
  EXPECT_EQ(*april_44005.begin(), "2005-04-01 00:00");
  EXPECT_EQ(*april_44005.rbegin(), "2005-04-30 23:00");

  // Observation files: the same lines as read but for the masked values,
  // which are -999 in their NDBC column and in the converter's item.
  const std::map<std::string, std::size_t> ndbc_item = {
      {"hs", 9}, {"tp", 10}, {"tm", 11}, {"dir", 12}};
  const std::map<std::string, std::size_t> converter_item = {
      {"hs", 20}, {"tp", 22}, {"tm", 23}, {"dir", 24}};
  std::size_t masked_seen = 0;
  for (const std::string& station : stations_written(false)) {
    SCOPED_TRACE(station);
    const std::string name = "out/" + station + "_obs.txt";
    const std::string checked_bytes = checked.read(name);
    const std::vector<std::string_view> a = split_lines(checked_bytes);
    const std::string read_bytes = as_read.read(name);
    const std::vector<std::string_view> b = split_lines(read_bytes);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      const std::vector<std::string_view> x = split_blanks(a[i]), y = split_blanks(b[i]);
      ASSERT_EQ(x.size(), y.size());
      const std::string time = std::string(x[1]) + "-" + std::string(x[2]) + "-" +
                               std::string(x[3]) + " " + std::string(x[4]) + ":" +
                               std::string(x[5]);
      for (const auto& [quantity, item] : converter_item) {
        const bool is_masked = masked[station].contains(time + " " + quantity);
        masked_seen += is_masked;
        for (std::size_t at : {ndbc_item.at(quantity), item})
          EXPECT_EQ(x[at], is_masked ? std::string_view("-999") : y[at]) << a[i];
      }
    }
  }
  std::size_t masked_listed = 0;
  for (const auto& [station, values] : masked) masked_listed += values.size();
  EXPECT_EQ(masked_seen, masked_listed);

  // The IMEDS files hold -999 for every hour of April 2005 at 44005.
  for (const char* file : {"hs_NDBC.IMEDS", "tp_NDBC.IMEDS", "tm_NDBC.IMEDS", "dir_NDBC.IMEDS"}) {
    SCOPED_TRACE(file);
    const std::string bytes = checked.read(std::string("out/") + file);
    std::size_t april = 0;
    bool in_44005 = false;
    for (std::string_view line : split_lines(bytes)) {
      if (line.starts_with(" NDBC_")) in_44005 = line.starts_with(" NDBC_44005 ");
      if (!in_44005 || !line.starts_with("   2005      4")) continue;
      ++april;
      EXPECT_TRUE(line.ends_with("-999.0000")) << line;
    }
    EXPECT_EQ(april, 717u);
  }

  // One warning per station and check, naming the first line.
  EXPECT_NE(r.err.find("quillmore-prepare: warning: 44005: zero-fill masked 2151 values (717 "
                       "records), first at " +
                       real_data_folder() + "/more/yearly-2005-2006/44005h2005.txt:"),
            std::string::npos)
      << r.err;
}

}  // namespace
