// ndbc/station_positions.hpp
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

#include "ndbc/ndbc_fields.hpp"  // is_station_id: one rule for ids everywhere

namespace ndbc {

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
  std::string error;           // when !ok: why (unreadable, neither format)
  bool xml = false;            // activestations.xml rather than station_table.txt
  std::uint64_t stations = 0;  // positions taken
  std::uint64_t unusable = 0;  // station lines or elements without a usable position
};

// Reads a station table or activestations.xml (told apart by content) and
// adds its positions to `into`, replacing positions already there.
table_facts read_station_positions(const std::string& path, position_table& into);

// A box of longitudes and latitudes (--bbox): west may exceed east, when the
// box crosses 180 degrees.
struct box {
  double west = 0, south = 0, east = 0, north = 0;
};
bool inside_box(const box& b, const position& p);

// Parses "ID,LAT,LON" (decimal degrees, west and south negative). Returns
// false and fills `why` when malformed or out of range.
bool parse_position_option(std::string_view text, std::string& id, position& out, std::string& why);

// A decimal number [+-]?(digits[.digits]|.digits), within [-limit, limit].
bool parse_degrees(std::string_view text, double limit, double& value);

// The rules of the readers above, where NDBC's lists leave a choice:
// - The table's LOCATION numbers are unsigned and take their sign from the
//   letter (N/E plus, S/W minus, either case); a signed number there, a
//   missing letter or anything but the parenthesised repeat after the
//   longitude makes the line unusable. activestations.xml and --position
//   give signed numbers. Every number is spelled as spell_coordinate says.
// - An id that is not is_station_id makes the line or element unusable;
//   --position refuses it. Ids are stored upper case. --position allows
//   blanks around each of its three items.
// - Within one list, as across lists, the last position read for an id wins;
//   `stations` counts every position taken, so it can exceed the ids added.
// - The format is told by content: XML starts with '<' and has a <stations>
//   element; a table starts with its "# STATION_ID | ... | LOCATION |" header
//   or, stripped of it, with a line of at least seven '|'-separated fields.
//   An empty file, gzip, NUL bytes or anything else is neither (ok = false).

// The id in upper case (ASCII letters only; digits stay).
std::string upper_station_id(std::string_view text);

// How a coordinate is spelled in a position: the source digits, '-' only
// when the value is below zero ("+" is dropped, "-0.0" becomes "0.0"), so
// that one station never gets two spellings of the same number. Returns
// false when `text` fails parse_degrees; `value` is then left alone.
bool spell_coordinate(std::string_view text, double limit, std::string& spelled, double& value);

}  // namespace ndbc
