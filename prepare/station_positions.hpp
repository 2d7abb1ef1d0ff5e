// prepare/station_positions.hpp
//
// Station positions from NDBC's station table (station_table.txt) or its
// activestations.xml, and from the command line. A position keeps the source
// spelling of its two numbers, signed (south and west negative), so that the
// catalogue writes exactly what NDBC published.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace prepare {

struct position {
  std::string latitude;   // decimal degrees as text, e.g. "42.346", "-15.5"
  std::string longitude;  // e.g. "-70.651"
  double lat = 0;         // the same numbers, for the box test
  double lon = 0;
};

// Upper-case station id -> position.
using position_table = std::map<std::string, position, std::less<>>;

struct table_facts {
  bool ok = false;
  std::string error;             // when !ok: why (unreadable, neither format)
  bool xml = false;              // activestations.xml rather than station_table.txt
  std::uint64_t stations = 0;    // positions taken
  std::uint64_t unusable = 0;    // station lines or elements without a usable position
};

// Reads a station table or activestations.xml (told apart by content) and
// adds its positions to `into`, replacing positions already there.
table_facts read_station_positions(const std::string& path, position_table& into);

// Parses "ID,LAT,LON" (decimal degrees, west and south negative). Returns
// false and fills `why` when malformed or out of range.
bool parse_position_option(std::string_view text, std::string& id, position& out, std::string& why);

// A decimal number [+-]?(digits[.digits]|.digits), within [-limit, limit].
bool parse_degrees(std::string_view text, double limit, double& value);

}  // namespace prepare
