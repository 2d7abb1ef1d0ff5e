// prepare/station_records.hpp
//
// Records as they wait for their station's turn, packed one after another in
// an arena: a fixed head, then the text of the observation line after the
// station id, exactly as the observation file will hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "ndbc/ndbc_file.hpp"
#include "ndbc/time_key.hpp"
#include "prepare/quality_checks.hpp"
#include "prepare/settings.hpp"

namespace prepare {

// Quantities of the IMEDS files, in the order the report gives them.
inline constexpr ndbc::quantity wave_columns[4] = {ndbc::WVHT, ndbc::DPD, ndbc::APD, ndbc::MWD};  // hs, tp, tm, dir

struct record_head {
  ndbc::time_key key = 0;
  scaled wave[4] = {};  // WVHT, DPD, APD, MWD as spelled; no_value where missing
  std::uint64_t line = 0;
  std::uint32_t file_index = 0;
  std::uint32_t text_length = 0;
};
static_assert(std::is_trivially_copyable_v<record_head>);

// Appends one observation to an arena: its head, then its text (25 items:
// the time, the fourteen values, hs, -999, tp, tm, dir; -999 for missing).
void append_record(std::vector<char>& arena, const ndbc::observation& o, ndbc::time_key key,
                   std::uint32_t file_index, std::uint64_t line);

record_head head_at(const std::vector<char>& arena, std::size_t offset);
bool has_wave(const record_head& h);
// A dropped record disagrees when it has a wave value that the kept one lacks
// or gives differently (compared as numbers: 1.0 and 1.00 agree).
bool disagrees(const record_head& dropped, const record_head& kept);

}  // namespace prepare
