// tests/records/digit_source_test.cpp
//
// The digit source against hand-checked expansions, and the slow reference
// (support/exact_decimal) against values whose exact decimal form is known,
// so that the wide comparisons in number_fields_test.cpp rest on a checked
// reference. Ties at the 23rd digit get their own sweep: they are where a
// converter that rounds half up instead of to even would go wrong.
#include "records/digit_source.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "support/exact_decimal.hpp"

namespace records {
namespace {

std::string digits_of(const decimal_digits& d) { return {d.digit.begin(), d.digit.end()}; }

TEST(digit_source, gives_hand_checked_digits_and_exponent) {
  struct test_case {
    double magnitude;
    const char* digits;
    std::int32_t exponent;
  };
  const test_case cases[] = {
      {0.0, "00000000000000000000000", 0},
      {-0.0, "00000000000000000000000", 0},
      {1.0, "10000000000000000000000", 0},
      // 0.1000000000000000055511151231257827...: the dropped part starts with 5
      // and continues, so the 23rd digit goes up.
      {0.1, "10000000000000000555112", -1},
      // 34.674999999999997157829056959599256515502929688
      {34.675, "34674999999999997157829", 1},
      // 1 + 2^-23 = 1.00000011920928955078125 is a tie at the 23rd digit:
      // the kept 2 is even and stays.
      {1.0 + 0x1p-23, "10000001192092895507812", 0},
      // 1 + 3 x 2^-23 = 1.00000035762786865234375: tie, the kept 7 is odd.
      {1.0 + 0x3p-23, "10000003576278686523438", 0},
      // 2^-34 = 5.82076609134674072265625e-11: tie, kept 2 stays.
      {0x1p-34, "58207660913467407226562", -11},
      // 2^53 = 9007199254740992
      {0x1p53, "90071992547409920000000", 15},
      // The double nearest 1e23 is 99999999999999991611392, 23 digits exactly.
      {1e23, "99999999999999991611392", 22},
      // 2^-1074 = 4.94065645841246544176568792868...e-324
      {std::numeric_limits<double>::denorm_min(), "49406564584124654417657", -324},
      // (2 - 2^-52) x 2^1023 = 1.79769313486231570814527423731704...e308
      {std::numeric_limits<double>::max(), "17976931348623157081453", 308},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "magnitude " << std::hexfloat << c.magnitude);
    const decimal_digits d = digit_source(c.magnitude);
    EXPECT_EQ(digits_of(d), c.digits);
    EXPECT_EQ(d.exponent, c.exponent);
  }
}

TEST(exact_decimal_reference, expands_known_values_exactly) {
  struct test_case {
    double x;
    const char* digits;
    int exponent;
  };
  const test_case cases[] = {
      {0.0, "0", 0},
      {-0.0, "0", 0},
      {0.5, "5", -1},
      {-2.5, "25", 0},
      {0.1, "1000000000000000055511151231257827021181583404541015625", -1},
      {0x1p100, "1267650600228229401496703205376", 30},
      {0x1p-20, "95367431640625", -7},
      {123456789.0, "123456789", 8},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x " << std::hexfloat << c.x);
    const testing::decimal_expansion e = testing::exact_expansion(c.x);
    EXPECT_EQ(e.digits, c.digits);
    EXPECT_EQ(e.exponent, c.exponent);
  }
  // 2^-1074 = 5^1074 / 10^1074 has 751 significant digits.
  const testing::decimal_expansion tiny =
      testing::exact_expansion(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(tiny.digits.size(), 751u);
  EXPECT_EQ(tiny.digits.substr(0, 30), "494065645841246544176568792868");
  EXPECT_EQ(tiny.exponent, -324);
}

TEST(exact_decimal_reference, rounds_digit_strings_both_ways) {
  struct test_case {
    const char* digits;
    int n;
    const char* ties_to_even;
    const char* half_up;
    int exponent_change;  // same for both roundings in these cases
  };
  const test_case cases[] = {
      {"125", 2, "12", "13", 0},      // tie, even kept digit
      {"135", 2, "14", "14", 0},      // tie, odd kept digit
      {"1251", 2, "13", "13", 0},     // above the tie
      {"1249999", 2, "12", "12", 0},  // below the tie
      {"12", 4, "1200", "1200", 0},   // short: padded with zeros
      {"996", 2, "10", "10", 1},      // carry out of the first digit
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.digits);
    const testing::decimal_expansion value{c.digits, 7};
    const testing::decimal_expansion even = testing::round_ties_to_even(value, c.n);
    const testing::decimal_expansion up = testing::round_half_up(value, c.n);
    EXPECT_EQ(even.digits, c.ties_to_even);
    EXPECT_EQ(up.digits, c.half_up);
    EXPECT_EQ(even.exponent, 7 + c.exponent_change);
    EXPECT_EQ(up.exponent, 7 + c.exponent_change);
  }
}

// Values of exactly 24 significant digits are the ties of the 23-digit
// rounding: an odd multiple of 2^-k has k decimals ending in 5, so for each
// k a mantissa with the right number of digits lands on one.
TEST(digit_source, rounds_ties_at_the_23rd_digit_to_even) {
  std::mt19937_64 random(20240611);
  int ties = 0;
  int mismatches = 0;
  for (int k = 1; k <= 90; ++k) {
    for (int bits = 1; bits <= 53; ++bits) {
      for (int attempt = 0; attempt < 12; ++attempt) {
        const std::uint64_t top = std::uint64_t{1} << (bits - 1);
        const std::uint64_t mantissa = top | (random() & (top - 1)) | 1;
        const double x = std::ldexp(static_cast<double>(mantissa), -k);
        const testing::decimal_expansion exact = testing::exact_expansion(x);
        if (exact.digits.size() != 24) continue;
        ++ties;
        const testing::decimal_expansion want = testing::round_ties_to_even(exact, 23);
        const decimal_digits got = digit_source(x);
        if (digits_of(got) != want.digits || got.exponent != want.exponent) {
          if (++mismatches <= 10) {
            ADD_FAILURE() << std::hexfloat << x << ": got " << digits_of(got) << "e" << got.exponent
                          << ", want " << want.digits << "e" << want.exponent;
          }
        }
      }
    }
  }
  EXPECT_GT(ties, 800);  // the sweep really met ties
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace records
