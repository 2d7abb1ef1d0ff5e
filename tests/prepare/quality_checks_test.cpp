// The quality checks on small series written by hand: what each check
// catches, what it leaves just inside its limits, and what each mode does.
#include "prepare/quality_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace prepare {
namespace {

// One record: minutes from the series' start, then hs, tp, tm, dir as
// spelled ("" for missing).
struct spelled {
  // Minutes since the series' first record. The neighbour and run limits in the cases are counted
  // in these minutes, so 180 is 3 h and 720 is 12 h.
  int minute;
  // Spellings go to scaled_value unchanged, so "1.50" and "1.5" become one value, and "" becomes
  // no_value, which the checks read as missing.
  const char* hs;
  const char* tp;
  const char* tm;
  const char* dir;
};

// "record quantity check" for each catch, in record, quantity, check order.
std::vector<std::string> catches(const std::vector<spelled>& series, qc_mode mode) {
  // Records keep the series' order, so index i of the catches below is the i-th spelled record.
  std::vector<qc_record> records;
  for (const spelled& s : series) {
    qc_record r;
    r.minute = s.minute;
    // The order hs, tp, tm, dir makes q run 0 to 3. This matches quantity_names and the q of
    // caught_bit, so hs is quantity 0 and dir is quantity 3.
    const char* values[4] = {s.hs, s.tp, s.tm, s.dir};
    for (int q = 0; q < 4; ++q) r.value[q] = scaled_value(values[q]);
    records.push_back(r);
  }
  std::vector<qc_catches> caught;
  // run_quality_checks fills caught with one qc_catches bit set per record. Each catch is the bit
  // caught_bit(quantity, check).
  run_quality_checks(records, mode, caught);
  std::vector<std::string> out;
  // Record, then quantity, then check: this nesting fixes the order of the strings, and each
  // expected list is written in that order, since vector equality compares order.
  for (std::size_t i = 0; i < caught.size(); ++i)
    for (int q = 0; q < 4; ++q)
      for (int c = 0; c < qc_check_count; ++c)
        if ((caught[i] & caught_bit(q, c)) != 0)
          out.push_back(std::to_string(i) + " " + quantity_names[q] + " " + qc_check_names[c]);
  return out;
}

// One table row: a name for the failure trace, a series, a mode, and every catch expected. An
// empty list means nothing may be caught.
struct check_case {
  const char* name;
  std::vector<spelled> series;
  // Every row uses standard. What the modes change is covered by the last test.
  qc_mode mode;
  std::vector<std::string> expected;
};

// The table is a function-local static, built on the first call and shared by later calls.
const std::vector<check_case>& check_cases() {
  static const std::vector<check_case> cases = {
      // zero-fill
      {"zero fill takes hs, tp, tm and a present dir",
       {{0, "0.00", "0.00", "0.00", "182"}, {60, "0.00", ".00", "0", ""}},
       qc_mode::standard,
       {"0 hs zero-fill", "0 tp zero-fill", "0 tm zero-fill", "0 dir zero-fill", "1 hs zero-fill",
        "1 tp zero-fill", "1 tm zero-fill"}},
      {"a zero height with a period is no fill, but out of range",
       {{0, "0.00", "8.00", "0.00", "180"}},
       qc_mode::standard,
       {"0 hs range", "0 tm range"}},
      {"zero fill needs all three present",
       {{0, "0.00", "", "0.00", ""}},
       qc_mode::standard,
       {"0 hs range", "0 tm range"}},
      // range, just inside and just outside each limit
      {"values on the limits are kept",
       {{0, "30.00", "40", "40.0", "0"}, {60, "0.01", "0.01", ".01", "360"}},
       qc_mode::standard,
       {}},
      {"values just past the limits are caught",
       {{0, "30.01", "40.01", "40.000001", "360.1"}, {60, "-0.01", "-1", "0.0", "-1"}},
       qc_mode::standard,
       {"0 hs range", "0 tp range", "0 tm range", "0 dir range", "1 hs range", "1 tp range",
        "1 tm range", "1 dir range"}},
      {"digits past the sixth decimal still count",
       {{0, "30.0000001", "8", "5", "360.00000000"}},
       qc_mode::standard,
       {"0 hs range"}},
      // spike
      {"an hs spike above both neighbours",
       {{0, "1.00", "8", "5.0", "180"},
        {60, "3.01", "8", "5.2", "180"},
        {120, "1.00", "8", "5.4", "180"}},
       qc_mode::standard,
       {"1 hs spike"}},
      {"a difference of exactly 2 m is no spike (4.03 - 2.03 is 2.00)",
       {{0, "2.03", "8", "5.0", "180"},
        {60, "4.03", "8", "5.2", "180"},
        {120, "2.03", "8", "5.4", "180"}},
       qc_mode::standard,
       {}},
      {"a dip below both neighbours; tm by more than 4 s",
       {{0, "3.0", "8", "10.0", "180"},
        {60, "0.9", "8", "5.99", "180"},
        {120, "3.1", "8", "10.0", "180"}},
       qc_mode::standard,
       {"1 hs spike", "1 tm spike"}},
      {"neighbours on either side in opposite directions are a step, not a spike",
       {{0, "1.0", "8", "5.0", "180"},
        {60, "3.5", "8", "5.2", "180"},
        {120, "6.0", "8", "5.4", "180"}},
       qc_mode::standard,
       {}},
      {"neighbours 3 h away count, 3 h 1 min away do not",
       {{0, "1.0", "8", "5.0", "180"},
        {180, "4.0", "8", "5.2", "180"},
        {360, "1.0", "8", "5.4", "180"},
        {541, "4.0", "8", "5.6", "180"},
        {721, "1.0", "8", "5.4", "180"}},
       qc_mode::standard,
       {"1 hs spike"}},
      {"a neighbour is the nearest present value, a missing one is passed over",
       {{0, "1.0", "8", "5.0", "180"},
        {60, "4.0", "8", "5.2", "180"},
        {120, "", "8", "5.4", "180"},
        {180, "1.0", "8", "5.6", "180"}},
       qc_mode::standard,
       {"1 hs spike"}},
      {"a value range masked is no neighbour",
       {{0, "1.0", "8", "5.0", "180"},
        {60, "4.0", "8", "5.2", "180"},
        {120, "31.0", "8", "5.4", "180"},
        {300, "1.0", "8", "5.6", "180"}},
       qc_mode::standard,
       {"2 hs range"}},
      {"tp is never a spike",
       {{0, "1.0", "4", "5.0", "180"},
        {60, "1.1", "20", "5.2", "180"},
        {120, "1.2", "4", "5.4", "180"}},
       qc_mode::standard,
       {}},
      // stuck
      {"hs and tm unchanged over 12 h in 13 hourly records",
       {{0, "1.5", "8", "6.0", "180"},
        {60, "1.50", "9", "6.00", "170"},
        {120, "1.5", "8", "6.0", "180"},
        {180, "1.5", "8", "6.0", "180"},
        {240, "1.5", "8", "6.0", "180"},
        {300, "1.5", "8", "6.0", "180"},
        {360, "1.5", "8", "6.0", "180"},
        {420, "1.5", "8", "6.0", "180"},
        {480, "1.5", "8", "6.0", "180"},
        {540, "1.5", "8", "6.0", "180"},
        {600, "1.5", "8", "6.0", "180"},
        {660, "1.5", "8", "6.0", "180"},
        {720, "1.5", "8", "6.0", "180"}},
       qc_mode::standard,
       {"0 hs stuck",  "0 tm stuck", "1 hs stuck",  "1 tm stuck",  "2 hs stuck",  "2 tm stuck",
        "3 hs stuck",  "3 tm stuck", "4 hs stuck",  "4 tm stuck",  "5 hs stuck",  "5 tm stuck",
        "6 hs stuck",  "6 tm stuck", "7 hs stuck",  "7 tm stuck",  "8 hs stuck",  "8 tm stuck",
        "9 hs stuck",  "9 tm stuck", "10 hs stuck", "10 tm stuck", "11 hs stuck", "11 tm stuck",
        "12 hs stuck", "12 tm stuck"}},
      {"11 h is not long enough",
       {{0, "1.5", "8", "6", "180"},
        {60, "1.5", "8", "6", "180"},
        {120, "1.5", "8", "6", "180"},
        {180, "1.5", "8", "6", "180"},
        {240, "1.5", "8", "6", "180"},
        {300, "1.5", "8", "6", "180"},
        {360, "1.5", "8", "6", "180"},
        {420, "1.5", "8", "6", "180"},
        {480, "1.5", "8", "6", "180"},
        {540, "1.5", "8", "6", "180"},
        {600, "1.5", "8", "6", "180"},
        {660, "1.5", "8", "6", "180"}},
       qc_mode::standard,
       {}},
      {"5 records over 12 h are too few; 6 at steps of 2 h 24 min are enough",
       {{0, "1.5", "8", "6", "180"},
        {180, "1.5", "8", "6", "180"},
        {360, "1.5", "8", "6", "180"},
        {540, "1.5", "8", "6", "180"},
        {720, "1.5", "8", "6", "180"},
        {1000, "2.5", "8", "7", "180"},
        {1144, "2.5", "8", "7", "180"},
        {1288, "2.5", "8", "7", "180"},
        {1432, "2.5", "8", "7", "180"},
        {1576, "2.5", "8", "7", "180"},
        {1720, "2.5", "8", "7", "180"}},
       qc_mode::standard,
       {"5 hs stuck", "5 tm stuck", "6 hs stuck", "6 tm stuck", "7 hs stuck", "7 tm stuck",
        "8 hs stuck", "8 tm stuck", "9 hs stuck", "9 tm stuck", "10 hs stuck", "10 tm stuck"}},
      {"a step of more than 3 h or a missing tm ends a run",
       {{0, "1.5", "8", "6", "180"},
        {181, "1.5", "8", "6", "180"},
        {362, "1.5", "8", "6", "180"},
        {543, "1.5", "8", "6", "180"},
        {600, "1.5", "8", "", "180"},
        {660, "1.5", "8", "6", "180"},
        {900, "1.5", "8", "6", "180"},
        {1080, "1.5", "8", "6", "180"},
        {1260, "1.5", "8", "6", "180"},
        {1440, "1.5", "8", "6", "180"}},
       qc_mode::standard,
       {}},
  };
  // Spike and stuck rows place neighbours and run lengths exactly on the 3 h and 12 h limits and
  // one minute or one record past them. An off-by-one in either comparison shows up as a changed
  // list.
  return cases;
}

TEST(quality_checks, each_check_catches_what_it_should_and_nothing_just_inside_its_limits) {
  for (const check_case& c : check_cases()) {
    // Names the failing row, because one EXPECT_EQ covers every row.
    SCOPED_TRACE(c.name);
    // Comparing whole lists also catches an extra catch, such as tp caught as a spike or a range
    // catch on a zero-fill record.
    EXPECT_EQ(catches(c.series, c.mode), c.expected);
  }
}

TEST(quality_checks, values_compare_as_the_decimals_they_were_spelled_as) {
  // In binary floating point this difference need not come out as exactly 2. Scaled values make it
  // exactly 2 units, so the 2 m spike row sits on its limit and not just above it.
  EXPECT_EQ(scaled_value("4.03") - scaled_value("2.03"), 2 * scaled_unit);
  EXPECT_EQ(scaled_value("1.0"), scaled_value("1.00"));
  EXPECT_EQ(scaled_value(".5"), scaled_value("0.5"));
  // Minus zero gives the same value as zero, so a spelled "-0.00" counts as zero in the zero-fill
  // and range checks.
  EXPECT_EQ(scaled_value("-0.00"), 0);
  EXPECT_EQ(scaled_value("+7"), 7 * scaled_unit);
  // A seventh decimal still orders values: "30.0000001" falls between 30 and 30.000001. That is
  // why the range row catches hs at 30.0000001.
  EXPECT_GT(scaled_value("30.0000001"), scaled_value("30"));
  EXPECT_LT(scaled_value("30.0000001"), scaled_value("30.000001"));
  EXPECT_LT(scaled_value("-30.0000001"), scaled_value("-30"));
  // The empty spelling maps to no_value, the missing value that the spike check passes over and
  // that ends a stuck run.
  EXPECT_EQ(scaled_value(""), no_value);
  // A digit string too long to hold exactly must still land above every upper limit, or below zero
  // when negative, so the range check catches it.
  EXPECT_GT(scaled_value("12345678901234567890"), 360 * scaled_unit);
  EXPECT_LT(scaled_value("-12345678901234567890"), 0);
}

// The same series under each mode: what a check catches and what is masked.
TEST(quality_checks, modes_decide_what_is_masked_and_strict_masks_feed_later_checks) {
  // A spike at record 1, then hs and tm steady for 12 h.
  std::vector<spelled> series = {{0, "1.0", "8", "6.0", "180"},
                                 {60, "4.0", "8", "6.0", "180"},
                                 {120, "1.0", "8", "6.0", "180"}};
  // Eleven more hourly records at minutes 180 to 780 make 14 records, numbered 0 to 13, all equal
  // to record 0. Only record 1's hs differs.
  for (int m = 180; m <= 780; m += 60) series.push_back({m, "1.0", "8", "6.0", "180"});
  // Built by hand, without catches(), because this test compares raw qc_catches and passes them to
  // masked_quantities.
  std::vector<qc_record> records;
  for (const spelled& s : series) {
    qc_record r;
    r.minute = s.minute;
    const char* values[4] = {s.hs, s.tp, s.tm, s.dir};
    for (int q = 0; q < 4; ++q) r.value[q] = scaled_value(values[q]);
    records.push_back(r);
  }
  std::vector<qc_catches> standard, strict, off;
  run_quality_checks(records, qc_mode::standard, standard);
  run_quality_checks(records, qc_mode::strict, strict);
  run_quality_checks(records, qc_mode::off, off);
  // Standard flags the spike, which stays a value, so it breaks the run at
  // record 1: records 2 to 13 are 11 h only. Strict masks the spike, and a
  // masked value ends a run just the same.
  EXPECT_EQ(standard[1], caught_bit(0, spike_check));
  // Record 2's hs of 1.0 has neighbours 4.0 and 1.0. It is not beyond both of them, so it is no
  // spike.
  EXPECT_EQ(standard[2], 0);
  // Equal catches under all three modes: a mode decides only what masked_quantities drops, not
  // what the checks find.
  EXPECT_EQ(strict, standard);
  EXPECT_EQ(off, standard);
  // masked_quantities returns one bit per quantity, 1u for hs, 2u for tp, 4u for tm and 8u for
  // dir. A spike is masked only under strict.
  EXPECT_EQ(masked_quantities(standard[1], qc_mode::standard), 0u);
  EXPECT_EQ(masked_quantities(standard[1], qc_mode::strict), 1u);
  EXPECT_EQ(masked_quantities(standard[1], qc_mode::off), 0u);

  // One more hour makes the steady stretch 12 h: stuck, flagged under
  // standard, masked under strict.
  records.push_back(records.back());
  records.back().minute += 60;
  run_quality_checks(records, qc_mode::standard, standard);
  run_quality_checks(records, qc_mode::strict, strict);
  // tp and dir are just as steady, but only hs and tm are caught as stuck, as in the table's stuck
  // rows.
  const qc_catches stuck = caught_bit(0, stuck_check) | caught_bit(2, stuck_check);
  // Record 2 is the first one caught: record 1's spiked hs breaks the run, as the comment above
  // describes.
  EXPECT_EQ(standard[2], stuck);
  EXPECT_EQ(strict[2], stuck);
  EXPECT_EQ(masked_quantities(stuck, qc_mode::standard), 0u);
  // Under strict, stuck masks hs and tm, giving 1u | 4u, 5 in all. The equal standard and strict
  // catches show that masking does not feed back into this run's checks.
  EXPECT_EQ(masked_quantities(stuck, qc_mode::strict), 1u | 4u);
  // Zero fill and range mask under standard and strict, never under off.
  const qc_catches fill = caught_bit(0, zero_fill_check) | caught_bit(3, range_check);
  // Zero fill on hs and range on dir mask their own quantities, giving 1u | 8u, 9.
  EXPECT_EQ(masked_quantities(fill, qc_mode::standard), 1u | 8u);
  EXPECT_EQ(masked_quantities(fill, qc_mode::strict), 1u | 8u);
  EXPECT_EQ(masked_quantities(fill, qc_mode::off), 0u);
}

}  // namespace
}  // namespace prepare
