// tests/records/number_fields_test.cpp
//
// The three number fields checked whole: tables of hand-checked fields for
// the documented examples and edge cases, then wide comparisons of
// digit_source, format_double_field and format_value_field with the slow
// exact reference (support/exact_decimal) over every binade, the powers of
// ten, the neighbourhoods of 4-decimal halfway points and random doubles.
// The everyday sample is sized to stay within a few seconds under the
// sanitizers; QUILLMORE_LONG_TESTS adds a sweep of more than 10 million.
#include "records/number_fields.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "records/digit_source.hpp"
#include "support/exact_decimal.hpp"

// Counts every operator new of the program, so a test can tell that the
// formatting functions never allocate.
namespace {
// Counter bumped by the replacement operator new below; `never_allocate` reads it before and after
// a batch of formatting calls and compares, so only the difference matters.
long allocations = 0;
}  // namespace

// Replaces the program-wide allocation function, so each plain `new` passes through the counter. A
// zero-byte request is raised to one byte because `malloc(0)` may return null, which would
// otherwise be taken as failure and throw `bad_alloc`.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory from the `operator new` above comes from `malloc`, so both the plain and the sized delete
// must hand it back to `free`.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace records {
namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Formats into an array of exactly `double_field_width` characters and copies all of it, padding
// included, so the tables compare every column.
std::string double_field(double x) {
  std::array<char, double_field_width> field{};
  format_double_field(field, x);
  return {field.begin(), field.end()};
}

// Same as `double_field`, for the `value_field_width` field.
std::string value_field(double x) {
  std::array<char, value_field_width> field{};
  format_value_field(field, x);
  return {field.begin(), field.end()};
}

// Same as `double_field`, for the `integer_field_width` field.
std::string integer_field(std::int32_t n) {
  std::array<char, integer_field_width> field{};
  format_integer_field(field, n);
  return {field.begin(), field.end()};
}

struct double_case {
  double x;
  const char* field;
};

// The rows show fixed form from 0.1 up to just below 1e17, and for both zeros, with the decimals
// filling 17 significant digits (`1e16` ends in a bare point). Below 0.1, from 1e17 up and for
// subnormals the field switches to an 18-digit mantissa with a three-digit signed exponent. NaN of
// either sign prints without a sign; infinities print with one.
TEST(double_field, matches_the_worked_examples) {
  const double_case cases[] = {
      {34.675, "  34.674999999999997     "},
      {-72.734, " -72.733999999999995     "},
      {41.25, "  41.250000000000000     "},
      {-180.0, " -180.00000000000000     "},
      {1.0, "  1.0000000000000000     "},
      {0.5, " 0.50000000000000000     "},
      {-0.5, "-0.50000000000000000     "},
      {0.1, " 0.10000000000000001     "},
      {1.0 / 3.0, " 0.33333333333333331     "},
      {0.0, "  0.0000000000000000     "},
      {-0.0, " -0.0000000000000000     "},
      {1e16, "  10000000000000000.     "},
      {0.05, " 5.00000000000000028E-002"},
      {-0.05, "-5.00000000000000028E-002"},
      {0.0003, " 2.99999999999999974E-004"},
      {std::nextafter(0.1, 0.0), " 9.99999999999999917E-002"},
      {1e17, " 1.00000000000000000E+017"},
      {1.0e20, " 1.00000000000000000E+020"},
      {std::numeric_limits<double>::denorm_min(), " 4.94065645841246544E-324"},
      {std::numeric_limits<double>::max(), " 1.79769313486231571E+308"},
      {nan_value, "                      NaN"},
      {-nan_value, "                      NaN"},
      {infinity, "                +Infinity"},
      {-infinity, "                -Infinity"},
  };
  // `SCOPED_TRACE` prints x in hexadecimal float form, so a failure names the exact double. The
  // width assertion stops the test on a mistyped expected string before the field comparison can
  // blame the formatter.
  for (const double_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << c.x);
    ASSERT_EQ(std::string(c.field).size(), double_field_width);
    EXPECT_EQ(double_field(c.x), c.field);
  }
}

// These rows need rounding in two steps: first to a longer digit string, then to the field's
// precision. A value just below a halfway point can therefore still round up. A formatter that
// rounded once from the exact value would fail the last two rows.
TEST(double_field, rounds_two_step_and_carries_into_the_exponent) {
  const double_case cases[] = {
      // 99999999999999984, the largest double below 10^17, stays fixed with
      // 17 integer digits and no decimals.
      {99999999999999984.0, "  99999999999999984.     "},
      {-1e17, "-1.00000000000000000E+017"},
      {-1e16, " -10000000000000000.     "},
      {123.456, "  123.45600000000000     "},  // 123.4560000000000030695...
      {-std::numeric_limits<double>::denorm_min(), "-4.94065645841246544E-324"},
      // The double nearest 1e153 is 9.99999999999999999733...e152: 18 nines
      // then a 7, so rounding carries into a new leading digit and raises
      // the exponent.
      {1e153, " 1.00000000000000000E+153"},
      // Exactly 1.18837596159390534999999999854480847716331481933593750:
      // its 23 digits end ...53499999 and round up to ...53500000, which
      // then rounds half up to ...054 (once from the exact value would give
      // ...053).
      {0x1.3039683265fbfp+0, "  1.1883759615939054     "},
      // 8.91378248976142367499998542641...e56: the same two-step effect at
      // the 18th digit of the exponent form.
      {0x1.22d3629e1ed01p+189, " 8.91378248976142368E+056"},
  };
  for (const double_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << c.x);
    ASSERT_EQ(std::string(c.field).size(), double_field_width);
    EXPECT_EQ(double_field(c.x), c.field);
  }
}

// Fourteen columns with four decimals. Ties, which only exact binary fractions can produce, go
// away from zero, and a negative result keeps its minus sign even when every digit is zero. A
// value that needs more than fourteen characters fills the field with asterisks. For example, -1e8
// would need "-100000000.0000", 15 characters, while 123456789.0 fits exactly.
TEST(value_field, matches_the_edge_cases) {
  struct test_case {
    double x;
    const char* field;
  };
  const test_case cases[] = {
      {1.03, "        1.0300"},
      {-999.0, "     -999.0000"},
      {0.00004, "        0.0000"},
      {-0.00004, "       -0.0000"},
      {-0.0, "       -0.0000"},
      {0.0, "        0.0000"},
      {0.00005, "        0.0001"},  // the double lies above 0.00005
      {-0.00005, "       -0.0001"},
      {0.03125, "        0.0313"},  // exact halfway: away from zero
      {-0.03125, "       -0.0313"},
      {0.15625, "        0.1563"},
      {12.34565, "       12.3456"},  // the double lies below the halfway point
      {0.99995, "        1.0000"},   // the carry reaches the integer part
      {123456789.0, "123456789.0000"},
      {-123456789.0, "**************"},
      {-99999999.9999, "-99999999.9999"},
      {-99999999.0, "-99999999.0000"},
      {-1e8, "**************"},
      {999999999.9999, "999999999.9999"},
      {999999999.99995, "**************"},  // rounds to 1000000000.0000
      {1e9, "**************"},
      {1.0e10, "**************"},
      {-1e300, "**************"},
      {1e-300, "        0.0000"},
      {-std::numeric_limits<double>::denorm_min(), "       -0.0000"},
      {1.23, "        1.2300"},
      {8.25, "        8.2500"},
      {330.0, "      330.0000"},
      {nan_value, "           NaN"},
      {-nan_value, "           NaN"},
      {infinity, "     +Infinity"},
      {-infinity, "     -Infinity"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << c.x);
    ASSERT_EQ(std::string(c.field).size(), value_field_width);
    EXPECT_EQ(value_field(c.x), c.field);
  }
}

// Seven columns, so 9999999 is the largest that fits and -999999 the smallest. One more digit, or
// the 8-character -1000000, turns the field into asterisks.
TEST(integer_field, matches_the_edge_cases) {
  struct test_case {
    std::int32_t n;
    const char* field;
  };
  const test_case cases[] = {
      {2010, "   2010"},
      {1, "      1"},
      {0, "      0"},
      {50, "     50"},
      {100, "    100"},
      {9999999, "9999999"},
      {10000000, "*******"},
      {-999999, "-999999"},
      {-1000000, "*******"},
      {-1, "     -1"},
      {-12, "    -12"},
      {std::numeric_limits<std::int32_t>::min(), "*******"},
      {std::numeric_limits<std::int32_t>::max(), "*******"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.n);
    ASSERT_EQ(std::string(c.field).size(), integer_field_width);
    EXPECT_EQ(integer_field(c.n), c.field);
  }
}

// Six 7-column integer fields and one 14-column value field make the 56-character line. The last
// row shows overflowing fields staying at their widths, so the columns that follow do not shift.
TEST(number_fields, lay_out_a_whole_data_line) {
  struct test_case {
    std::int32_t integers[6];
    double value;
    const char* line;
  };
  const test_case cases[] = {
      {{2010, 1, 1, 0, 50, 0}, 1.03, "   2010      1      1      0     50      0        1.0300"},
      {{2011, 12, 31, 23, 0, 0},
       -999.0,
       "   2011     12     31     23      0      0     -999.0000"},
      {{10000000, -1000000, 1, 2, 3, 0},
       1e10,
       "**************      1      2      3      0**************"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line;
    for (std::int32_t n : c.integers) line += integer_field(n);
    line += value_field(c.value);
    ASSERT_EQ(std::string(c.line).size(), 56u);
    EXPECT_EQ(line, c.line);
  }
}

// The buffers and the input list are set up before `before` is read, so only the formatting calls
// themselves are counted. The minimum int is written as -2147483647 - 1 because the literal
// 2147483648 is not an int.
TEST(number_fields, never_allocate) {
  std::array<char, double_field_width> wide{};
  std::array<char, value_field_width> value{};
  std::array<char, integer_field_width> integer{};
  const double values[] = {0.0, -0.5, 34.675, 1e-300, 1e300, 0.05, -999.0, nan_value, infinity};
  const long before = allocations;
  for (double x : values) {
    format_double_field(wide, x);
    format_value_field(value, x);
    (void)digit_source(std::fabs(x));
  }
  format_integer_field(integer, -2147483647 - 1);
  format_integer_field(integer, 2010);
  EXPECT_EQ(allocations, before);
}

// ---------------------------------------------------------------------------
// Comparison with the exact reference.

double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// Alternates the sign by index, so both signs are covered without doubling the sample.
double negate_every_other(double x, std::size_t i) { return i % 2 == 0 ? x : -x; }

// The nearest double to a decimal text (from_chars rounds correctly).
double parse(const std::string& text) {
  // x starts at 0, so a text that `from_chars` rejects leaves 0 rather than an unset value.
  double x = 0;
  std::from_chars(text.data(), text.data() + text.size(), x);
  return x;
}

// Both ends of every binade, subnormals included, with both signs.
void add_binade_ends(std::vector<double>& sample) {
  // Biased exponents 0 to 0x7fe; 0x7ff, which holds infinities and NaNs, is left out. For biased 0
  // the bottom is fraction 1, the smallest subnormal, since the all-zero pattern is zero. For
  // biased 1023 the pair is 1.0 and the double just below 2.0.
  constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << 52) - 1;
  for (std::uint64_t biased = 0; biased < 0x7ff; ++biased) {
    const std::uint64_t bottom = (biased << 52) | (biased == 0 ? 1 : 0);
    const std::uint64_t top = (biased << 52) | fraction_mask;
    for (std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
      sample.push_back(from_bits(sign | bottom));
      sample.push_back(from_bits(sign | top));
    }
  }
}

// The double nearest each power of ten and two neighbours on either side;
// this includes the form-choice bounds 0.1 and 1e17.
void add_powers_of_ten(std::vector<double>& sample) {
  // For each n the sample gets the parsed power itself, positive only, and two steps toward zero
  // with both signs. The two steps upward are added only when finite, and only with a positive
  // sign.
  for (int n = -324; n <= 308; ++n) {
    const double p = parse("1e" + std::to_string(n));
    double below = p;
    double above = p;
    sample.push_back(p);
    for (int step = 0; step < 2; ++step) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, infinity);
      sample.push_back(below);
      sample.push_back(-below);
      if (std::isfinite(above)) sample.push_back(above);
    }
  }
}

// The doubles nearest k/10000 + 0.00005 and two neighbours on each side.
void add_near_halfway(std::vector<double>& sample, std::uint64_t k) {
  // Pads k % 10000 to four digits, so that for k = 7 the text is "0.00075" and for k = 1234567 it
  // is "123.45675": each text sits halfway between two four-decimal values.
  std::string decimals = std::to_string(k % 10000);
  decimals.insert(0, 4 - decimals.size(), '0');
  const double nearest = parse(std::to_string(k / 10000) + "." + decimals + "5");
  double below = nearest;
  double above = nearest;
  // The nearest value and the values below it take their sign from k, while the values above take
  // it from k + 1. Neighbours on opposite sides of a halfway point therefore get opposite signs.
  sample.push_back(negate_every_other(nearest, k));
  for (int step = 0; step < 2; ++step) {
    below = std::nextafter(below, 0.0);
    above = std::nextafter(above, infinity);
    sample.push_back(negate_every_other(below, k));
    sample.push_back(negate_every_other(above, k + 1));
  }
}

// How many values each generator in `build_sample` adds on top of the fixed binade, power-of-ten
// and exact-halfway parts.
struct sample_sizes {
  std::size_t small_halfway_count;   // every k below this
  std::size_t spread_halfway_count;  // random k up to 10^13 (magnitudes to 10^9)
  std::size_t random_bit_patterns;
  std::size_t realistic_values;  // uniform in -1000..1000 and in wider ranges
  std::size_t data_like_values;  // few-decimal values such as 1.23 or 8.25
};

// A fixed seed makes the sample, and so any failure, the same on every run.
std::vector<double> build_sample(const sample_sizes& sizes, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<double> sample;
  add_binade_ends(sample);
  add_powers_of_ten(sample);
  for (std::uint64_t k = 0; k < sizes.small_halfway_count; ++k) add_near_halfway(sample, k);
  for (std::size_t i = 0; i < sizes.spread_halfway_count; ++i) {
    // k goes up to 10^13 - 1, so the integer part reaches 999999999 and the halfway points run up
    // to the value field's overflow boundary.
    add_near_halfway(sample, random() % 10'000'000'000'000);
  }
  // Exact binary halfway points: odd multiples of 0.03125 = 625/20000.
  for (std::uint64_t j = 1; j < 2000; j += 2) {
    // With odd j, j × 0.03125 ends in a 5 at the fifth decimal and is exact in binary, so it is a
    // true tie. For example, j = 5 gives 0.15625, which goes away from zero to 0.1563. The second
    // push scales this: j = 1 gives 312500.59375. Even j = 1999 stays below 1e9 and is still
    // exact, since the product is an integer under 2^53 divided by 32.
    sample.push_back(negate_every_other(static_cast<double>(j) * 0.03125, j / 2));
    sample.push_back(static_cast<double>(j * 10'000'019) * 0.03125);
  }
  for (std::size_t i = 0; i < sizes.random_bit_patterns; ++i) {
    // Uniform 64-bit patterns spread over every exponent and both signs, unlike the value ranges
    // below.
    const double x = from_bits(random());
    if (!std::isnan(x)) sample.push_back(x);  // NaN fields are in the tables
  }
  std::uniform_real_distribution<double> everyday(-1000.0, 1000.0);
  std::uniform_real_distribution<double> wide(-2e9, 2e9);
  std::uniform_real_distribution<double> small(-1e-3, 1e-3);
  for (std::size_t i = 0; i < sizes.realistic_values; ++i) {
    // Half the values are everyday magnitudes. A quarter reach ±2e9, past the value field's
    // limits. A quarter lie near zero, where the field rounds to 0.0000 or 0.0001.
    switch (i % 4) {
      case 0:
      case 1:
        sample.push_back(everyday(random));
        break;
      case 2:
        sample.push_back(wide(random));
        break;
      default:
        sample.push_back(small(random));
        break;
    }
  }
  for (std::size_t i = 0; i < sizes.data_like_values; ++i) {
    // `units` runs from -1,000,000 to 1,000,000. Divided by 100 or 1000, it gives values such as
    // 123.456, whose doubles sit just off the written decimal.
    const auto units = static_cast<std::int64_t>(random() % 2'000'001) - 1'000'000;
    const double scale = i % 2 == 0 ? 100.0 : 1000.0;
    sample.push_back(static_cast<double>(units) / scale);
  }
  return sample;
}

// Compares one double with the reference in all three outputs; returns the
// number of disagreements and reports the first few.
int compare_with_reference(double x, int reported) {
  // `reported` is the count of mismatches before this value, so messages stop after ten across the
  // whole sample while every mismatch is still counted.
  int mismatches = 0;
  auto report = [&](const char* what, const std::string& got, const std::string& want) {
    ++mismatches;
    if (reported + mismatches <= 10) {
      ADD_FAILURE() << what << " of " << std::hexfloat << x << ": got [" << got << "], want ["
                    << want << "]";
    }
  };
  const testing::reference_outputs want = testing::reference_outputs_for(x);
  // `digit_source` is checked only for finite x and on the magnitude, since its result carries no
  // sign. Its digits and exponent are compared together as one text.
  if (std::isfinite(x)) {
    const decimal_digits d = digit_source(std::fabs(x));
    const std::string got(d.digit.begin(), d.digit.end());
    if (got != want.digit_source.digits || d.exponent != want.digit_source.exponent) {
      report("digit_source", got + "e" + std::to_string(d.exponent),
             want.digit_source.digits + "e" + std::to_string(want.digit_source.exponent));
    }
  }
  const std::string double_got = double_field(x);
  if (double_got != want.double_field) report("double field", double_got, want.double_field);
  const std::string value_got = value_field(x);
  if (value_got != want.value_field) report("value field", value_got, want.value_field);
  return mismatches;
}

// Passes the running total so that `compare_with_reference` can cap the failure messages for the
// whole sample.
int compare_all(const std::vector<double>& sample) {
  int mismatches = 0;
  for (double x : sample) mismatches += compare_with_reference(x, mismatches);
  return mismatches;
}

// The reported count includes every disagreement, not only the ten that were printed.
TEST(number_fields, agree_with_the_exact_reference) {
  const sample_sizes sizes{
      .small_halfway_count = 4'000,
      .spread_halfway_count = 4'000,
      .random_bit_patterns = 30'000,
      .realistic_values = 55'000,
      .data_like_values = 15'000,
  };
  const std::vector<double> sample = build_sample(sizes, 1);
  EXPECT_EQ(compare_all(sample), 0) << "over " << sample.size() << " values";
}

// Covers every integer within ±20000, ±200 around each point where the digit count or the fit
// changes, full-range random int32 values, and random values from -1,000,000 to 9,999,999.
// `++mismatches` is reached only on a difference, and only the first ten are reported.
TEST(integer_field, agrees_with_the_plain_rule_around_every_width) {
  std::vector<std::int64_t> sample;
  for (std::int64_t n = -20'000; n <= 20'000; ++n) sample.push_back(n);
  for (std::int64_t edge : {-1'000'000, -100'000, 100'000, 1'000'000, 10'000'000}) {
    for (std::int64_t n = edge - 200; n <= edge + 200; ++n) sample.push_back(n);
  }
  std::mt19937 random(3);
  for (int i = 0; i < 20'000; ++i) {
    sample.push_back(static_cast<std::int32_t>(random()));
    sample.push_back(static_cast<std::int64_t>(random() % 11'000'000) - 1'000'000);
  }
  sample.push_back(std::numeric_limits<std::int32_t>::min());
  sample.push_back(std::numeric_limits<std::int32_t>::max());
  int mismatches = 0;
  for (std::int64_t n : sample) {
    const std::string want = testing::expected_integer_field(n);
    const std::string got = integer_field(static_cast<std::int32_t>(n));
    if (got != want && ++mismatches <= 10) ADD_FAILURE() << n << ": [" << got << "]";
  }
  EXPECT_EQ(mismatches, 0);
}

#ifdef QUILLMORE_LONG_TESTS
// The timing covers building the sample as well as comparing it. The size check keeps the long run
// above 10 million values if the counts are changed.
TEST(number_fields_long, agree_with_the_exact_reference_over_millions) {
  const sample_sizes sizes{
      .small_halfway_count = 500'000,
      .spread_halfway_count = 400'000,
      .random_bit_patterns = 3'500'000,
      .realistic_values = 2'500'000,
      .data_like_values = 500'000,
  };
  const auto start = std::chrono::steady_clock::now();
  const std::vector<double> sample = build_sample(sizes, 2);
  const int mismatches = compare_all(sample);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("compared %zu values with the exact reference in %.1f s: %d mismatches\n",
              sample.size(), elapsed.count(), mismatches);
  EXPECT_GE(sample.size(), 10'000'000u);
  EXPECT_EQ(mismatches, 0);
}

// Runs from -1,000,001 to 10,000,001. This covers every value the field can hold plus the first
// overflowing values at each end.
TEST(integer_field_long, agrees_with_the_plain_rule_over_every_fitting_value) {
  int mismatches = 0;
  for (std::int64_t n = -1'000'001; n <= 10'000'001; ++n) {
    const std::string got = integer_field(static_cast<std::int32_t>(n));
    if (got != testing::expected_integer_field(n) && ++mismatches <= 10) {
      ADD_FAILURE() << n << ": [" << got << "]";
    }
  }
  EXPECT_EQ(mismatches, 0);
}
#endif

}  // namespace
}  // namespace records
