// prepare/quality_checks.cpp
#include "prepare/quality_checks.hpp"

#include <cstddef>

namespace prepare {

namespace {

// Quantity indices into qc_record::value and live, also the quantity number that caught_bit shifts
// by; tp and dir meet only the zero-fill and range checks.
constexpr int hs = 0, tp = 1, tm = 2, dir = 3;
constexpr std::int64_t neighbour_minutes = 3 * 60;  // spike neighbours, stuck steps
// A run counts as stuck only when it covers both this span and at least stuck_records records.
constexpr std::int64_t stuck_minutes = 12 * 60;
constexpr std::size_t stuck_records = 6;
// Limits in scaled units: 2 m is 4000000, compared with a strict greater-than.
constexpr scaled spike_hs = 2 * scaled_unit;  // metres
constexpr scaled spike_tm = 4 * scaled_unit;  // seconds
// 4 * 10^18, the value a spelling with more than 12 integer digits becomes; it still fits in int64
// when negated and lies beyond every range limit, so range always catches it.
constexpr scaled clamp = scaled{4} * 1000000000 * 1000000000;

bool in_range(int quantity, scaled v) {
  switch (quantity) {
    case hs:
      return v > 0 && v <= 30 * scaled_unit;
    case tp:
    case tm:
      return v > 0 && v <= 40 * scaled_unit;
    default:
      return v >= 0 && v <= 360 * scaled_unit;
  }
}

}  // namespace

const char* qc_mode_name(qc_mode mode) {
  return mode == qc_mode::strict ? "strict" : mode == qc_mode::off ? "off" : "standard";
}

// Under standard, zero-fill and range mask while spike and stuck only flag; strict masks every
// check and off keeps every value.
qc_action action_of(qc_check check, qc_mode mode) {
  if (mode == qc_mode::off) return qc_action::kept;
  if (mode == qc_mode::strict) return qc_action::masked;
  return check == zero_fill_check || check == range_check ? qc_action::masked : qc_action::flagged;
}

const char* action_name(qc_action action) {
  switch (action) {
    case qc_action::masked:
      return "masked";
    case qc_action::flagged:
      return "flagged";
    default:
      return "kept";
  }
}

// Trace "4.03": millionths grows 4, 40, 403, is padded to 4030000 and doubled to 8060000. With
// "1.0000005" the seventh decimal sets sticky, giving 2000001, strictly between 1.000000 and
// 1.000001.
scaled scaled_value(std::string_view spelling) {
  if (spelling.empty()) return no_value;
  bool negative = spelling[0] == '-';
  if (spelling[0] == '+' || spelling[0] == '-') spelling.remove_prefix(1);
  std::int64_t millionths = 0;
  int integer_digits = 0, decimals = 0;
  bool after_point = false, sticky = false, huge = false;
  for (char c : spelling) {
    if (c == '.') {
      after_point = true;
      continue;
    }
    int digit = c - '0';
    if (!after_point) {
      // Leading zeros do not count as digits, so "000000000000012" is not clamped.
      if (integer_digits > 0 || digit != 0) ++integer_digits;
      if (integer_digits > 12) huge = true;
      // Past 12 digits the accumulation stops so the multiplication cannot overflow; the result is
      // then clamp.
      if (!huge) millionths = millionths * 10 + digit;
    } else if (decimals < 6) {
      millionths = millionths * 10 + digit;
      ++decimals;
    } else if (digit != 0) {
      sticky = true;
    }
  }
  scaled v = clamp;
  if (!huge) {
    for (; decimals < 6; ++decimals) millionths *= 10;
    // Doubling frees the low bit, so a value cut off after six decimals compares above its
    // six-decimal part and below the next millionth.
    v = 2 * millionths + (sticky ? 1 : 0);
  }
  return negative ? -v : v;
}

// no_value is not zero, so a missing value never makes a record count as fill; dir does not take
// part.
bool is_zero_fill(const scaled value[4]) {
  return value[hs] == 0 && value[tp] == 0 && value[tm] == 0;
}

// A quantity is masked when any check that caught it masks under the mode, so under off nothing is
// masked.
unsigned masked_quantities(qc_catches caught, qc_mode mode) {
  unsigned masked = 0;
  for (int q = 0; q < 4; ++q)
    for (int c = 0; c < qc_check_count; ++c)
      if ((caught & caught_bit(q, c)) != 0 &&
          action_of(static_cast<qc_check>(c), mode) == qc_action::masked)
        masked |= 1u << q;
  return masked;
}

void run_quality_checks(const std::vector<qc_record>& records, qc_mode mode,
                        std::vector<qc_catches>& caught) {
  const std::size_t n = records.size();
  caught.assign(n, 0);
  // Under `off` the checks see what they would see under `standard`.
  const qc_mode seen_as = mode == qc_mode::off ? qc_mode::standard : mode;
  // The values each check sees: those no earlier check masked.
  std::vector<scaled> live[4];
  for (int q = 0; q < 4; ++q) live[q].resize(n);
  for (std::size_t i = 0; i < n; ++i)
    for (int q = 0; q < 4; ++q) live[q][i] = records[i].value[q];

  auto catch_value = [&](std::size_t i, int q, qc_check check) {
    caught[i] = static_cast<qc_catches>(caught[i] | caught_bit(q, check));
    // Only masked catches leave live, so a flagged value still takes part in the later checks.
    if (action_of(check, seen_as) == qc_action::masked) live[q][i] = no_value;
  };

  // zero-fill: a whole record of fill.
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_zero_fill(records[i].value)) continue;
    // Every present value of a fill record is caught, dir included.
    for (int q = 0; q < 4; ++q)
      if (records[i].value[q] != no_value) catch_value(i, q, zero_fill_check);
  }

  // range: one value at a time.
  for (std::size_t i = 0; i < n; ++i)
    for (int q = 0; q < 4; ++q)
      if (live[q][i] != no_value && !in_range(q, live[q][i])) catch_value(i, q, range_check);

  // spike: every value is judged against the values range left, so what
  // spike itself masks does not change its other verdicts.
  for (int q : {hs, tm}) {
    const scaled limit = q == hs ? spike_hs : spike_tm;
    const std::vector<scaled>& v = live[q];
    std::vector<std::size_t> spikes;
    // n stands for no earlier value, so the first value can never be a spike, nor can the last,
    // which has no next.
    std::size_t previous = n;  // the last record with a value, n: none yet
    for (std::size_t i = 0; i < n; ++i) {
      if (v[i] == no_value) continue;
      std::size_t next = i + 1;
      while (next < n && v[next] == no_value) ++next;
      bool near_before =
          previous != n && records[i].minute - records[previous].minute <= neighbour_minutes;
      bool near_after = next < n && records[next].minute - records[i].minute <= neighbour_minutes;
      if (near_before && near_after) {
        scaled before = v[i] - v[previous], after = v[i] - v[next];
        // Both differences must exceed the limit with the same sign: neighbours 1.00 and 1.00
        // around 3.01 give 2.01 on both sides, a spike.
        if ((before > limit && after > limit) || (-before > limit && -after > limit))
          spikes.push_back(i);
      }
      previous = i;
    }
    for (std::size_t i : spikes) catch_value(i, q, spike_check);
  }

  // stuck: runs of records whose hs and tm both repeat the run's first.
  auto usable = [&](std::size_t i) { return live[hs][i] != no_value && live[tm][i] != no_value; };
  for (std::size_t start = 0; start < n;) {
    if (!usable(start)) {
      ++start;
      continue;
    }
    std::size_t end = start + 1;
    // The run grows while both values equal the first record's and each step is at most 3 h.
    while (end < n && usable(end) && live[hs][end] == live[hs][start] &&
           live[tm][end] == live[tm][start] &&
           records[end].minute - records[end - 1].minute <= neighbour_minutes)
      ++end;
    // Six records at 3 h steps span 15 h and qualify; six hourly records span only 5 h and do not.
    if (end - start >= stuck_records &&
        records[end - 1].minute - records[start].minute >= stuck_minutes) {
      // Bits are set directly rather than through catch_value, because no check after stuck reads
      // live.
      for (std::size_t i = start; i < end; ++i)
        caught[i] = static_cast<qc_catches>(caught[i] | caught_bit(hs, stuck_check) |
                                            caught_bit(tm, stuck_check));
    }
    // Each record belongs to at most one run, since scanning resumes at the record that broke it.
    start = end;
  }
}

}  // namespace prepare
