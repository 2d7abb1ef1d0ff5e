// evaluate/quantities.hpp
//
// Which quantity a file holds, and the order quantities are listed in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "imeds/text_reader.hpp"

namespace evaluate {

// hs, tp, tm or dir for their names and usual spellings (case-blind):
// hs, hsig, swh; tp, tps; tm, tm01, tm02; dir, mwd. Empty for any other word.
std::string known_quantity(std::string_view word);

// The quantity of a file from what it holds, by the first rule that tells:
// the header's last column name when it is a known one (a unit in
// parentheses after it is no name); the first header line's words
// (wave-height, peak wave-period, mean wave-period, wind-direction,
// wave-direction); the file name's whole tokens, split on '_', '-' and '.';
// else the last column name as another quantity's name, lower-cased, unless
// it is generic (value, data). Empty when nothing tells. `header` is null for
// a netCDF file.
std::string detect_quantity(const imeds::text_header* header, std::string_view file_name);

// hs, tp, tm, dir first, then the others by name.
bool quantity_before(const std::string& a, const std::string& b);

// "90s", "30m", "3h", "1d": a whole number and a unit, in seconds.
bool parse_duration(std::string_view text, bool allow_negative, std::int64_t& seconds);

}  // namespace evaluate
