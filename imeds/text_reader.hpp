// imeds/text_reader.hpp
//
// IMEDS text files, as our converter writes them and as other tools do: a
// header of two lines beginning with '%' (the format, often with the
// quantity; the column names) and a line SOURCE TIMEZONE [DATUM] [UNITS];
// then for each station a line NAME LAT LON followed by its data lines,
// "year month day hour min [sec] value", separated by any blanks or tabs,
// lines ended by LF or CR LF. Only UTC (or GMT) times are read.
//
// A file is read twice, never held whole: index_text_file goes through it
// once and keeps, per station, where its data lines lie; read_station then
// parses one station's lines, so memory grows with a station, not a file.
// A station may appear in several blocks; they are read in file order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imeds/series.hpp"

namespace imeds {

struct text_header {
  std::string title;    // the first line, after its '%'
  std::string columns;  // the second line, after its '%'
  std::string source;
  std::string time_zone;
  std::string datum;
  std::string units;
};

// A run of data lines of one station: bytes [offset, offset + length) of the
// file, the first of them on line first_line.
struct text_block {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t first_line = 0;
};

struct text_station {
  std::string name;
  double latitude = 0;
  double longitude = 0;
  std::vector<text_block> blocks;
};

struct text_index {
  std::string path;
  text_header header;
  std::vector<text_station> stations;  // in order of first appearance
  std::uint64_t size = 0;              // bytes read
};

// Throws input_failure on a file that cannot be read or a malformed header or
// station line, or a data line before any station line.
text_index index_text_file(const std::string& path);

// Appends the station's samples, in file order, to `out`; a malformed data
// line throws input_failure.
void read_station(const text_index& file, const text_station& station, std::vector<sample>& out);

// Parses one data line (without its line end); returns nullptr or what is
// wrong with it. Blank lines are the caller's to skip. Consecutive lines
// mostly share a date: its day number is kept in a day_cache.
struct day_cache {
  int year = -1, month = 0, day = 0;
  std::int64_t days = 0;
};
const char* parse_data_line(const char* begin, const char* end, sample& out, day_cache& days);
const char* parse_data_line(const char* begin, const char* end, sample& out);

}  // namespace imeds
