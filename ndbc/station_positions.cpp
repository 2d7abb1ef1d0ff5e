// prepare/station_positions.cpp
//
// Positions from NDBC's two station lists and from --position. The station
// table is a pipe-separated text with the id in field 1 and the LOCATION in
// field 7 ("42.346 N 70.651 W (42&#176;20'46" N ...)"); activestations.xml
// gives each station as <station id=".." lat=".." lon=".." .../>. The two are
// told apart by their content, never by the file's name. Both are read as
// bytes: the table's notes hold HTML and Latin-1 bytes, and nothing outside
// the id and LOCATION fields is looked at. A line or element without a usable
// position is counted and skipped; only a file that cannot be read, or that
// is neither list, fails. Nothing here prints or ends the process.
#include "ndbc/station_positions.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "runtime/platform.hpp"
#include "runtime/run_failure.hpp"

namespace ndbc {
namespace {

constexpr double latitude_limit = 90.0;
constexpr double longitude_limit = 180.0;
constexpr std::size_t table_id_field = 0;        // STATION_ID
constexpr std::size_t table_location_field = 6;  // LOCATION
constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view gzip_magic = "\x1F\x8B";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (is_blank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

constexpr std::uint64_t station_list_limit = 64'000'000;

// Reads the whole file. On failure returns false and says why, with the
// system's reason.
bool read_whole_file(const std::string& path, std::string& bytes, std::string& why) {
  struct file_closer {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
  };
  // A directory opens on some systems and then refuses the read; Windows
  // refuses the open as access denied. Told apart first, it reads the same
  // everywhere.
  if (runtime::platform::facts_of_name(path).directory) {
    why = "cannot read " + path + ": " + runtime::system_reason(EISDIR);
    return false;
  }
  errno = 0;
  std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    why = "cannot open " + path + ": " + runtime::system_reason(errno);
    return false;
  }
  // A device or a pipe could give bytes without end: a station list is a
  // file, and far smaller than the limit.
#if defined(_WIN32)
  const int fd = _fileno(file.get());
#else
  const int fd = fileno(file.get());
#endif
  const runtime::platform::file_facts facts = runtime::platform::facts_of_fd(fd);
  if (facts.ok && !facts.regular) {
    why = "cannot read " + path + ": not a regular file (a station list must be a file)";
    return false;
  }
  if (facts.size > station_list_limit) {
    why = path + ": larger than 64 MB, which no station list is";
    return false;
  }
  char buffer[65536];
  for (;;) {
    const std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.append(buffer, count);
    if (count < sizeof buffer) break;
    if (bytes.size() > station_list_limit) {  // it grew while being read
      why = path + ": larger than 64 MB, which no station list is";
      return false;
    }
  }
  // A directory opens on some systems and then refuses the read (EISDIR).
  if (std::ferror(file.get())) {
    why = "cannot read " + path + ": " + runtime::system_reason(errno);
    return false;
  }
  return true;
}

// Splits `text` at the next LF; the line keeps a CR before it, if any.
std::string_view next_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// The n-th (from 0) '|'-separated field of a line; false when the line has
// fewer fields.
bool table_field(std::string_view line, std::size_t n, std::string_view& field) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) return false;
    line.remove_prefix(bar + 1);
  }
  field = line.substr(0, line.find('|'));
  return true;
}

std::size_t field_count(std::string_view line) {
  std::size_t count = 1;
  for (char c : line) count += c == '|' ? 1 : 0;
  return count;
}

// The next blank-separated word of `text`, which loses it.
std::string_view next_word(std::string_view& text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  std::size_t length = 0;
  while (length < text.size() && !is_blank(text[length])) ++length;
  std::string_view word = text.substr(0, length);
  text.remove_prefix(length);
  return word;
}

// One coordinate of the table: an unsigned number and its hemisphere letter,
// the second of which (S or W) makes it negative. A signed number here would
// leave the reader to guess which sign wins, so it is not a usable position.
bool table_coordinate(std::string_view number, std::string_view hemisphere, char positive,
                      char negative, double limit, std::string& spelled, double& value) {
  if (number.empty() || number.front() == '+' || number.front() == '-') return false;
  if (hemisphere.size() != 1) return false;
  const char letter = static_cast<char>(hemisphere.front() & ~0x20);  // ASCII upper case
  if (letter != positive && letter != negative) return false;
  std::string signed_number;
  if (letter == negative) signed_number = "-";
  signed_number += number;
  return spell_coordinate(signed_number, limit, spelled, value);
}

// LOCATION: "<lat> N|S <lon> E|W", then nothing or the same position in
// degrees and minutes in parentheses, which is not read.
bool parse_table_location(std::string_view location, position& out) {
  const std::size_t parenthesis = location.find('(');
  std::string_view rest = location.substr(0, parenthesis);
  const std::string_view lat_number = next_word(rest);
  const std::string_view lat_hemisphere = next_word(rest);
  const std::string_view lon_number = next_word(rest);
  const std::string_view lon_hemisphere = next_word(rest);
  if (!trim_blanks(rest).empty()) return false;
  position parsed;
  if (!table_coordinate(lat_number, lat_hemisphere, 'N', 'S', latitude_limit, parsed.latitude,
                        parsed.lat) ||
      !table_coordinate(lon_number, lon_hemisphere, 'E', 'W', longitude_limit, parsed.longitude,
                        parsed.lon)) {
    return false;
  }
  out = std::move(parsed);
  return true;
}

// A '#' line with '|' in it is the table's column header; it must name the
// two columns read here where they are expected.
bool is_table_header(std::string_view line) {
  line.remove_prefix(1);
  std::string_view id_name;
  std::string_view location_name;
  return table_field(line, table_id_field, id_name) &&
         table_field(line, table_location_field, location_name) &&
         trim_blanks(id_name) == "STATION_ID" && trim_blanks(location_name) == "LOCATION";
}

enum class list_format { station_table, active_stations, neither };

// Step 1 of reading: the format, from the first characters that say it. XML
// starts with '<' (after an optional byte-order mark and white space); a
// table starts with its header or, stripped of it, with a line of at least
// seven '|'-separated fields. `why` says what was found otherwise.
list_format format_of(std::string_view text, std::string& why) {
  if (text.empty()) {
    why = "is empty";
    return list_format::neither;
  }
  if (text.starts_with(gzip_magic)) {
    why = "is gzip-compressed (unpack it first)";
    return list_format::neither;
  }
  if (text.find('\0') != std::string_view::npos) {
    why = "is not text (it holds NUL bytes)";
    return list_format::neither;
  }
  if (text.starts_with(utf8_byte_order_mark)) text.remove_prefix(utf8_byte_order_mark.size());
  std::size_t first = 0;
  while (first < text.size() && is_xml_space(text[first])) ++first;
  if (first < text.size() && text[first] == '<') {
    if (text.find("<stations") != std::string_view::npos) return list_format::active_stations;
    why = "is XML without a <stations> element";
    return list_format::neither;
  }
  while (!text.empty()) {
    const std::string_view line = trim_blanks(next_line(text));
    if (line.empty()) continue;
    if (line.front() == '#') {
      if (line.find('|') == std::string_view::npos) continue;
      if (is_table_header(line)) return list_format::station_table;
      why = "has a '|' header that does not name STATION_ID first and LOCATION seventh";
      return list_format::neither;
    }
    if (field_count(line) > table_location_field) return list_format::station_table;
    why = "has a first line that is neither a station table line nor XML";
    return list_format::neither;
  }
  why = "holds no station line";
  return list_format::neither;
}

// Step 2a: the table, line by line. Blank and '#' lines are no stations.
void read_table(std::string_view text, position_table& into, table_facts& facts) {
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    const std::string_view trimmed = trim_blanks(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    std::string_view id;
    std::string_view location;
    position parsed;
    if (!table_field(line, table_id_field, id) ||
        !table_field(line, table_location_field, location) || !is_station_id(trim_blanks(id)) ||
        !parse_table_location(location, parsed)) {
      ++facts.unusable;
      continue;
    }
    into.insert_or_assign(upper_station_id(trim_blanks(id)), std::move(parsed));
    ++facts.stations;
  }
}

struct station_element {
  bool well_formed = false;
  std::string_view id, lat, lon;
  bool has_id = false, has_lat = false, has_lon = false;
};

// The attributes of a start tag, from just after its name to its '>' (or
// "/>"); `at` moves past what was read. Values are taken between matching
// quotes, single or double, so a name like "Zeke's Basin" is no trouble.
station_element read_station_attributes(std::string_view text, std::size_t& at) {
  station_element element;
  for (;;) {
    while (at < text.size() && is_xml_space(text[at])) ++at;
    if (at >= text.size()) return element;
    if (text[at] == '>' || text.substr(at).starts_with("/>")) {
      at += text[at] == '>' ? std::size_t{1} : std::size_t{2};
      element.well_formed = true;
      return element;
    }
    const std::size_t name_start = at;
    while (at < text.size() && !is_xml_space(text[at]) && text[at] != '=' && text[at] != '>' &&
           text[at] != '/' && text[at] != '<') {
      ++at;
    }
    const std::string_view name = text.substr(name_start, at - name_start);
    while (at < text.size() && is_xml_space(text[at])) ++at;
    if (name.empty() || at >= text.size() || text[at] != '=') return element;
    ++at;
    while (at < text.size() && is_xml_space(text[at])) ++at;
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return element;
    const char quote = text[at++];
    const std::size_t close = text.find(quote, at);
    if (close == std::string_view::npos) return element;
    const std::string_view value = trim_blanks(text.substr(at, close - at));
    at = close + 1;
    // An attribute given twice makes the element ill-formed: no guessing.
    const auto take = [&](bool& seen, std::string_view& into) {
      if (seen) return false;
      seen = true;
      into = value;
      return true;
    };
    if ((name == "id" && !take(element.has_id, element.id)) ||
        (name == "lat" && !take(element.has_lat, element.lat)) ||
        (name == "lon" && !take(element.has_lon, element.lon))) {
      return element;
    }
  }
}

// Step 2b: activestations.xml, element by element. Comments are skipped so
// that a <station> in one is not taken; other markup is passed over.
void read_active_stations(std::string_view text, position_table& into, table_facts& facts) {
  constexpr std::string_view station_tag = "<station";
  std::size_t at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      const std::size_t end = text.find("-->", at + 4);
      if (end == std::string_view::npos) return;
      at = end + 3;
      continue;
    }
    const bool is_station = rest.starts_with(station_tag) && rest.size() > station_tag.size() &&
                            (is_xml_space(rest[station_tag.size()]) ||
                             rest[station_tag.size()] == '/' || rest[station_tag.size()] == '>');
    if (!is_station) {
      ++at;
      continue;
    }
    at += station_tag.size();
    const station_element element = read_station_attributes(text, at);
    position parsed;
    if (!element.well_formed || !element.has_id || !element.has_lat || !element.has_lon ||
        !is_station_id(element.id) ||
        !spell_coordinate(element.lat, latitude_limit, parsed.latitude, parsed.lat) ||
        !spell_coordinate(element.lon, longitude_limit, parsed.longitude, parsed.lon)) {
      ++facts.unusable;
      continue;
    }
    into.insert_or_assign(upper_station_id(element.id), std::move(parsed));
    ++facts.stations;
  }
}

}  // namespace

bool parse_degrees(std::string_view text, double limit, double& value) {
  // Checked before the conversion sees it: no exponent, no "1.", no "inf".
  if (!is_decimal_number(text)) return false;
  std::string_view digits = text;
  const bool negative = digits.front() == '-';
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  double magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || end != digits.data() + digits.size() || magnitude > limit) {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

bool spell_coordinate(std::string_view text, double limit, std::string& spelled, double& value) {
  double parsed = 0;
  if (!parse_degrees(text, limit, parsed)) return false;
  if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
  const bool below_zero = parsed < 0;
  std::string result;
  result.reserve(text.size() + 1);
  if (below_zero) result.push_back('-');
  result.append(text);
  spelled = std::move(result);
  value = parsed == 0 ? 0.0 : parsed;  // no -0.0 either
  return true;
}

bool inside_box(const box& b, const position& p) {
  if (p.lat < b.south || p.lat > b.north) return false;
  if (b.west <= b.east) return p.lon >= b.west && p.lon <= b.east;
  return p.lon >= b.west || p.lon <= b.east;
}

std::string upper_station_id(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = upper_letter(c);
  return upper;
}

table_facts read_station_positions(const std::string& path, position_table& into) {
  table_facts facts;
  std::string bytes;
  if (!read_whole_file(path, bytes, facts.error)) return facts;
  std::string why;
  switch (format_of(bytes, why)) {
    case list_format::station_table:
      read_table(bytes, into, facts);
      break;
    case list_format::active_stations:
      facts.xml = true;
      read_active_stations(bytes, into, facts);
      break;
    case list_format::neither:
      facts.error = path + " " + why + ": it is neither an NDBC station table (station_table.txt)" +
                    " nor activestations.xml";
      return facts;
  }
  facts.ok = true;
  return facts;
}

bool parse_position_option(std::string_view text, std::string& id, position& out,
                           std::string& why) {
  const std::size_t first_comma = text.find(',');
  const std::size_t second_comma =
      first_comma == std::string_view::npos ? first_comma : text.find(',', first_comma + 1);
  if (second_comma == std::string_view::npos ||
      text.find(',', second_comma + 1) != std::string_view::npos) {
    why = "expected ID,LAT,LON (for example 44013,42.346,-70.651), not '" + std::string(text) + "'";
    return false;
  }
  const std::string_view id_text = trim_blanks(text.substr(0, first_comma));
  const std::string_view lat_text =
      trim_blanks(text.substr(first_comma + 1, second_comma - first_comma - 1));
  const std::string_view lon_text = trim_blanks(text.substr(second_comma + 1));
  if (!is_station_id(id_text)) {
    why = "station id '" + std::string(id_text) + "' is not 4 to 7 letters and digits";
    return false;
  }
  // A trailing hemisphere letter is the usual slip; say how to write it.
  const auto hint = [](std::string_view number) {
    if (!number.empty() &&
        std::string_view("NSEWnsew").find(number.back()) != std::string_view::npos) {
      return std::string(" (give south and west as negative numbers, without a letter)");
    }
    return std::string();
  };
  position parsed;
  if (!spell_coordinate(lat_text, latitude_limit, parsed.latitude, parsed.lat)) {
    why = "latitude '" + std::string(lat_text) + "' is not a decimal number from -90 to 90" +
          hint(lat_text);
    return false;
  }
  if (!spell_coordinate(lon_text, longitude_limit, parsed.longitude, parsed.lon)) {
    why = "longitude '" + std::string(lon_text) + "' is not a decimal number from -180 to 180" +
          hint(lon_text);
    return false;
  }
  id = upper_station_id(id_text);
  out = std::move(parsed);
  return true;
}

}  // namespace ndbc
