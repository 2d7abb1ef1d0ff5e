// prepare/station_merge.hpp
//
// A station's records as they wait for its turn, packed one after another in
// an arena: a fixed head, then the text of the observation line after the
// station id, exactly as the observation file will hold it. Of the records
// that share a time, one is kept: the first by rank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ndbc/ndbc_file.hpp"
#include "ndbc/time_key.hpp"
#include "prepare/quality_checks.hpp"
#include "prepare/settings.hpp"

namespace prepare {

// Quantities of the IMEDS files, in the order the report gives them.
inline constexpr ndbc::quantity wave_columns[4] = {ndbc::WVHT, ndbc::DPD, ndbc::APD,
                                                   ndbc::MWD};  // hs, tp, tm, dir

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

// How a record ranks among the records of its time: one with a wave value
// first (under quality control a zero-filled record has none, so that a
// record with real values wins), then one from a yearly-layout file (yearly,
// monthly or current-month), then the file given first, then the first line
// in it. Lower wins.
struct record_rank {
  bool no_wave = false;
  bool not_yearly = false;
  std::uint32_t file_index = 0;
  std::uint64_t line = 0;
  bool operator<(const record_rank& o) const {
    return std::tie(no_wave, not_yearly, file_index, line) <
           std::tie(o.no_wave, o.not_yearly, o.file_index, o.line);
  }
};
record_rank rank_of(const record_head& h, bool yearly_layout, qc_mode mode);

struct merge_counts {
  std::uint64_t duplicates = 0;   // records dropped for one of their time
  std::uint64_t disagreeing = 0;  // of those, the ones that disagree with the kept one
};

// Either the arena is rewritten with the kept records in time order (and
// `spare` is its scratch), or their offsets are listed in time order in
// `kept` and the arena is left alone.
enum class keeping { rewrite_arena, list_offsets };

struct merge_space {
  std::vector<char> spare;
  std::vector<std::size_t> kept;
};

// Keeps, of the records in `arena` that share a time, the one that ranks
// first, and counts the others. `yearly_layout` tells, by file index,
// whether a file has a yearly layout.
void keep_one_per_time(std::vector<char>& arena,
                       const std::function<bool(std::uint32_t)>& yearly_layout, qc_mode mode,
                       keeping how, merge_space& space, merge_counts& counts);

}  // namespace prepare
