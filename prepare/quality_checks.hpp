// prepare/quality_checks.hpp
//
// Quality control of one station's wave values: the records it is given are
// the station's kept records, in time order, one per time. Four checks run in
// a fixed order, each seeing only values that no earlier check masked:
//
//   zero-fill  WVHT, DPD and APD all present and all zero: NDBC's fill, not a
//              calm sea (hs, tp, tm, and dir when present)
//   range      hs outside 0 < hs <= 30 m, tp or tm outside 0 < v <= 40 s,
//              dir outside 0 <= dir <= 360
//   spike      an hs or tm value beyond both neighbours, in the same
//              direction, by more than 2 m (hs) or 4 s (tm); a neighbour is
//              the nearest earlier or later present, unmasked value at most
//              3 h away
//   stuck      hs and tm both unchanged over at least 12 h and 6 records, in
//              steps of at most 3 h
//
// Values are compared as the decimals they were spelled as (scaled
// integers), never as binary doubles, so 4.03 - 2.03 > 2.00 is false. tp is
// left out of spike and stuck on purpose: NDBC's DPD comes from discrete
// frequency bands and often holds for half a day.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace prepare {

enum class qc_mode { standard, strict, off };
const char* qc_mode_name(qc_mode mode);  // "standard", "strict", "off"

enum qc_check : int { zero_fill_check, range_check, spike_check, stuck_check };
inline constexpr int qc_check_count = 4;
inline constexpr const char* qc_check_names[qc_check_count] = {"zero-fill", "range", "spike",
                                                               "stuck"};
inline constexpr const char* quantity_names[4] = {"hs", "tp", "tm", "dir"};

// What a check does with a value it catches under a mode.
enum class qc_action { masked, flagged, kept };
qc_action action_of(qc_check check, qc_mode mode);
const char* action_name(qc_action action);  // "masked", "flagged", "kept"

// A value as a scaled integer: twice its value in millionths, plus one
// (away from zero) when digits past the sixth decimal are not all zero, so
// that comparisons with limits of up to six decimals stay exact. Magnitudes
// beyond 10^12 are clamped. `no_value` marks a missing value.
using scaled = std::int64_t;
inline constexpr scaled no_value = std::numeric_limits<scaled>::min();
inline constexpr scaled scaled_unit = 2000000;  // 1.0
// `spelling` as the NDBC reader checked it: [+-]?(digits[.digits]|.digits);
// empty for a missing value.
scaled scaled_value(std::string_view spelling);

// One kept record as the checks see it.
struct qc_record {
  std::int64_t minute = 0;                                     // minutes since 1970
  scaled value[4] = {no_value, no_value, no_value, no_value};  // hs, tp, tm, dir
};

// WVHT, DPD and APD all present and all zero.
bool is_zero_fill(const scaled value[4]);

// What the checks caught, one entry per record: bit (quantity * 4 + check)
// is set when that check caught that quantity's value. Under `off` the
// checks find what they would under `standard`.
using qc_catches = std::uint16_t;
constexpr qc_catches caught_bit(int quantity, int check) {
  return static_cast<qc_catches>(1u << (quantity * qc_check_count + check));
}
void run_quality_checks(const std::vector<qc_record>& records, qc_mode mode,
                        std::vector<qc_catches>& caught);

// The quantities (bit q) whose values are written as missing.
unsigned masked_quantities(qc_catches caught, qc_mode mode);

}  // namespace prepare
