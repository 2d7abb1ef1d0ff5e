/*
 * Indexes and reads IMEDS text files. index_text_file makes one pass over the whole file with
 * line_source and checks the three header lines. For each station name, it records the byte ranges
 * of the blocks of data lines that follow its station lines, without parsing those lines.
 * read_station then reads only a station's blocks and parses each line with parse_data_line into
 * samples appended to out. Data lines are parsed in one pass, with a quick number path and a cache
 * of the last date's day count.
 */
#include "imeds/text_reader.hpp"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "imeds/file_reading.hpp"

namespace imeds {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Past blanks. Our own files pad their fields with runs of spaces: those are
// skipped eight bytes at a time, never reading past `end`.
const char* skip_blanks(const char* p, const char* end) {
  // On little-endian machines, eight bytes are compared with spaces at once. The lowest set bit of
  // the XOR lies in the first non-space byte: two spaces then 'x' give countr_zero between 16 and
  // 23, so p advances 2. Tabs also stop this loop and are taken by the byte loop below.
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      const std::uint64_t other = word ^ 0x2020202020202020ull;  // spaces become 0
      if (other != 0) {
        p += std::countr_zero(other) / 8;
        break;
      }
      p += 8;
    }
  }
  while (p < end && is_blank(*p)) ++p;
  return p;
}

// Drops blanks and stray CRs at both ends; used for the title and columns text of the header.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (is_blank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Fields of a line, up to `limit` of them; the count stops at limit.
int count_fields(const char* p, const char* end, int limit) {
  // The limit lets the index tell a data line (4 or more fields) from a station line (3) without
  // counting past the fourth field.
  int count = 0;
  while (count < limit) {
    p = skip_blanks(p, end);
    if (p == end) break;
    ++count;
    while (p < end && !is_blank(*p)) ++p;
  }
  return count;
}

// The fields are views into line's bytes, so they stay valid only while those bytes do.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  const char* p = line.data();
  const char* end = p + line.size();
  for (;;) {
    while (p < end && is_blank(*p)) ++p;
    if (p == end) break;
    const char* start = p;
    while (p < end && !is_blank(*p)) ++p;
    fields.emplace_back(start, static_cast<std::size_t>(p - start));
  }
  return fields;
}

// A decimal number as from_chars reads it, with an optional leading '+' too.
bool parse_number(const char* begin, const char* end, double& value) {
  // from_chars takes no '+', so one is skipped here; "+-1" is refused rather than read as -1.
  if (begin < end && *begin == '+') {
    ++begin;
    if (begin < end && *begin == '-') return false;
  }
  if (begin == end) return false;
  const std::from_chars_result result = std::from_chars(begin, end, value);
  // The whole field must be consumed, so "1.5m" is refused.
  return result.ec == std::errc() && result.ptr == end;
}

bool parse_value(const char* begin, const char* end, double& value) {
  // *begin is read unchecked, so the field must be non-empty, as every field split at blanks is.
  if (*begin == '*') {
    // A value too wide for its column: missing, whatever its width.
    for (const char* p = begin; p < end; ++p)
      if (*p != '*') return false;
    // "*****" gives NaN, while a mix such as "**1" is refused.
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return parse_number(begin, end, value);
}

// upper must already be upper case; only ASCII letters of text are folded, so "utc" and "Gmt"
// match.
bool upper_equals(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

}  // namespace

namespace {

// Powers of ten that a double holds exactly.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A value written as [-]digits[.digits] with at most 15 digits in all is
// an exact integer divided by an exact power of ten: one correctly rounded
// division gives the nearest double, as from_chars would. Anything else
// goes to from_chars.
bool parse_value_quickly(const char* begin, const char* end, double& value) {
  // Example: "-12.345" gives mantissa 12345, 5 digits and 3 decimals, so 12345 / 1e3 negated,
  // which is -12.345. A '+', an exponent, asterisks, a second point or any other byte sends the
  // field to parse_value.
  const char* p = begin;
  const bool negative = *p == '-';
  if (negative) ++p;
  std::uint64_t mantissa = 0;
  int digits = 0, decimals = 0;
  const char* point = nullptr;
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit <= 9) {
      mantissa = mantissa * 10 + digit;
      ++digits;
    } else if (*p == '.' && point == nullptr) {
      point = p;
    } else {
      return parse_value(begin, end, value);
    }
  }
  if (point != nullptr) decimals = static_cast<int>(end - point - 1);
  // Fifteen digits keep the mantissa below 2^53, so it converts exactly. Decimals never exceed
  // digits, so the table index stays within 1e15. A trailing point, as in "12.", and a field with
  // no digits are left to parse_value.
  if (digits == 0 || digits > 15 || (point != nullptr && decimals == 0))
    return parse_value(begin, end, value);
  const double magnitude = static_cast<double>(mantissa) / exact_powers_of_ten[decimals];
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

// Returns nullptr and fills out on success, or else a message for fail_at_line. days carries the
// last date seen and its day count; a caller keeps it across the lines of a block, so valid_date
// and days_from_civil run only when the date changes.
const char* parse_data_line(const char* p, const char* end, sample& out, day_cache& days) {
  // One pass over the fields: the first six are read as whole numbers on the
  // way (the last field, the value, is read again as a number at the end).
  int parts[6] = {0, 0, 0, 0, 0, 0};
  enum field_form : char { whole_number, not_whole, too_long };
  field_form form[6] = {not_whole, not_whole, not_whole, not_whole, not_whole, not_whole};
  const char* value_begin = nullptr;
  const char* value_end = nullptr;
  int count = 0;
  for (;;) {
    p = skip_blanks(p, end);
    if (p == end) break;
    if (count == 7)
      return "a data line has 6 or 7 fields (year month day hour min [sec] value), not more";
    // value_begin and value_end are reset for every field, so after the loop they mark the last
    // field, which is the value.
    value_begin = p;
    if (count < 6) {
      // At most four digits are taken, so number stays far from int overflow. A fifth digit marks
      // the field too_long, and any other byte before a blank leaves it not_whole, as in "12a".
      int number = 0;
      while (p < end) {
        const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (digit > 9) break;
        number = number * 10 + static_cast<int>(digit);
        if (p - value_begin == 4) break;  // too long for a time field
        ++p;
      }
      if (p < end && static_cast<unsigned char>(*p) - static_cast<unsigned>('0') <= 9)
        form[count] = too_long;
      else if (p > value_begin && (p == end || is_blank(*p)))
        form[count] = whole_number;
      parts[count] = number;
    }
    while (p < end && !is_blank(*p)) ++p;
    value_end = p;
    ++count;
  }
  // Exactly three fields is how a station line looks, hence the separate message.
  if (count < 6)
    return count == 3
               ? "a data line has 6 or 7 fields; a station line cannot have numbers only here"
               : "a data line has 6 or 7 fields (year month day hour min [sec] value)";
  // With 6 fields the sixth is the value, so its form is not checked, and parts[5], taken from its
  // leading digits, is reset to 0 seconds below.
  const int time_fields = count - 1;
  for (int i = 0; i < time_fields; ++i) {
    if (form[i] == too_long) return "a date or time field is too long";
    if (form[i] == not_whole) return "the date and time fields are whole numbers";
  }
  if (time_fields == 5) parts[5] = 0;
  // Only a new date is checked and converted; years below 1 are refused.
  if (parts[0] != days.year || parts[1] != days.month || parts[2] != days.day) {
    if (parts[0] < 1 || !valid_date(parts[0], parts[1], parts[2])) return "no such date";
    days.year = parts[0];
    days.month = parts[1];
    days.day = parts[2];
    days.days = days_from_civil(parts[0], parts[1], parts[2]);
  }
  if (parts[3] > 23 || parts[4] > 59 || parts[5] > 59) return "no such time of day";
  if (!parse_value_quickly(value_begin, value_end, out.value)) return "the value is not a number";
  // Example: 1970 1 2 3 4 5 is day 1, so 86400 + 10800 + 240 + 5 = 97445.
  out.time = days.days * 86400 + parts[3] * 3600 + parts[4] * 60 + parts[5];
  return nullptr;
}

// The same parse with a fresh cache, for a single line.
const char* parse_data_line(const char* begin, const char* end, sample& out) {
  day_cache days;
  return parse_data_line(begin, end, out, days);
}

// Blank lines are skipped anywhere. The first two other lines must begin with %; after them,
// further % lines are skipped until the SOURCE TIMEZONE [DATUM] [UNITS] line, whose zone must be
// UTC or GMT in any letter case.
text_index index_text_file(const std::string& path) {
  text_index index;
  index.path = path;
  open_file file(path);
  line_source lines(file, 0, file.size(), 1);
  std::unordered_map<std::string, std::size_t> by_name;
  int header_lines = 0;
  // The station of the station line seen last, whose last block is still open.
  constexpr std::size_t no_station = static_cast<std::size_t>(-1);
  std::size_t open_station = no_station;
  // Ends the open station's last block at end_offset, the start of the line that ends it; a block
  // with no bytes, as between two station lines in a row, is dropped.
  const auto close_block = [&](std::uint64_t end_offset) {
    if (open_station == no_station) return;
    std::vector<text_block>& blocks = index.stations[open_station].blocks;
    blocks.back().length = end_offset - blocks.back().offset;
    if (blocks.back().length == 0) blocks.pop_back();
  };
  std::string_view line;
  while (lines.next(line)) {
    const char* begin = line.data();
    const char* end = begin + line.size();
    while (begin < end && is_blank(*begin)) ++begin;
    if (begin == end) continue;
    const std::string_view text(begin, static_cast<std::size_t>(end - begin));
    if (header_lines < 2) {
      if (text.front() != '%')
        fail_at_line(path, lines.line_number(),
                     header_lines == 0
                         ? "not an IMEDS file: its first line begins with %"
                         : "not an IMEDS file: the second line of its header begins with %",
                     line);
      (header_lines == 0 ? index.header.title : index.header.columns) = trim(text.substr(1));
      ++header_lines;
      continue;
    }
    if (header_lines == 2) {
      if (text.front() == '%') continue;  // one more comment line
      const std::vector<std::string_view> fields = split_fields(text);
      if (fields.size() < 2 || fields.size() > 4)
        fail_at_line(path, lines.line_number(),
                     "the third line of an IMEDS header is SOURCE TIMEZONE [DATUM] [UNITS]", line);
      if (!upper_equals(fields[1], "UTC") && !upper_equals(fields[1], "GMT"))
        fail_at_line(
            path, lines.line_number(),
            "times in time zone " + std::string(fields[1]) + ": only UTC (or GMT) times are read",
            line);
      index.header.source = fields[0];
      index.header.time_zone = fields[1];
      if (fields.size() > 2) index.header.datum = fields[2];
      if (fields.size() > 3) index.header.units = fields[3];
      ++header_lines;
      continue;
    }
    // Data lines are checked only by read_station; here the one check is that a station line came
    // before.
    const int fields = count_fields(begin, end, 4);
    if (fields >= 4) {
      if (open_station == no_station)
        fail_at_line(path, lines.line_number(), "a data line before any station line", line);
      continue;
    }
    if (fields < 3)
      fail_at_line(path, lines.line_number(),
                   "neither a station line (NAME LAT LON) nor a data line", line);
    const std::vector<std::string_view> parts = split_fields(text);
    double latitude = 0, longitude = 0;
    // isfinite refuses the infinities and NaN that from_chars would accept as positions.
    const auto number = [](std::string_view field, double& value) {
      return parse_number(field.data(), field.data() + field.size(), value) && std::isfinite(value);
    };
    if (!number(parts[1], latitude) || !number(parts[2], longitude))
      fail_at_line(path, lines.line_number(),
                   "a station line is NAME LAT LON, with the position in degrees", line);
    // A station line ends the previous station's block at its own start.
    close_block(lines.line_offset());
    // A name seen before gets a further block under its existing entry, which keeps the position
    // from its first station line; a new name is appended, so stations stay in order of first
    // appearance.
    auto [place, added] = by_name.try_emplace(std::string(parts[0]), index.stations.size());
    if (added) index.stations.push_back({std::string(parts[0]), latitude, longitude, {}});
    open_station = place->second;
    // The block starts just after the station line and numbers its lines from the one after it, so
    // messages from read_station show the file's own line numbers.
    index.stations[open_station].blocks.push_back(
        {lines.next_offset(), 0, lines.line_number() + 1});
  }
  if (header_lines < 3)
    throw input_failure(path +
                        ": not an IMEDS file: its header (two lines beginning with %, then "
                        "SOURCE TIMEZONE DATUM) is not complete");
  // The last open block runs to the end of the file; size is the byte count read.
  close_block(lines.next_offset());
  index.size = lines.next_offset();
  return index;
}

// Each block gets its own line_source over just its bytes, numbered from the block's first line,
// and a fresh date cache; samples are appended to out in file order.
void read_station(const text_index& file, const text_station& station, std::vector<sample>& out) {
  open_file opened(file.path);
  for (const text_block& block : station.blocks) {
    line_source lines(opened, block.offset, block.length, block.first_line);
    std::string_view line;
    sample next{};
    day_cache days;
    while (lines.next(line)) {
      const char* begin = line.data();
      const char* end = begin + line.size();
      // The line is parsed first, and the blank-line test runs only on failure, so each good line
      // is scanned once; a blank line fails as too few fields and is then skipped.
      const char* fault = parse_data_line(begin, end, next, days);
      if (fault == nullptr) {
        out.push_back(next);
        continue;
      }
      while (begin < end && is_blank(*begin)) ++begin;
      if (begin == end) continue;  // a blank line
      fail_at_line(file.path, lines.line_number(), fault, line);
    }
  }
}

}  // namespace imeds
