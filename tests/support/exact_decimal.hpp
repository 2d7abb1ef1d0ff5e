// tests/support/exact_decimal.hpp
//
// A slow, deliberately plain reference for the number fields: the exact
// decimal expansion of a double worked out with a small base-10^9 big
// integer, the two roundings (ties to even to 23 digits, then half up to the
// shown digits) done on digit strings, and the expected fields put together
// from those digits by the written layout rules. It shares no code with the
// production formatting and is meant to be read and checked by eye, not to
// be fast.
#pragma once

#include <cstdint>
#include <string>

namespace records::testing {

// A non-negative decimal number d1.d2d3... x 10^exponent, most significant
// digit first and without leading zeros (zero is "0" with exponent 0).
struct decimal_expansion {
  std::string digits;
  int exponent = 0;
};

// Every significant digit of the exact binary value of |x| (finite x);
// trailing zeros are removed.
decimal_expansion exact_expansion(double x);

// Exactly n digits, rounded to nearest with ties to even. A carry out of the
// first digit gives 1 followed by zeros and raises the exponent.
decimal_expansion round_ties_to_even(const decimal_expansion& value, int n);

// Exactly n digits, rounded half up (a dropped part starting with 5 or more
// rounds up). Carries as above.
decimal_expansion round_half_up(const decimal_expansion& value, int n);

// The 23 digits every shown fraction starts from.
decimal_expansion reference_digit_source(double magnitude);

// The 25-character double field, the 14-character value field (4 decimals)
// and the 7-character integer field, built from the reference digits.
std::string expected_double_field(double x);
std::string expected_value_field(double x);
std::string expected_integer_field(std::int64_t n);

// The digit source and both double-based fields of one value from a single
// exact expansion (the expansion is the slow part).
struct reference_outputs {
  decimal_expansion digit_source;  // of |x|; unused for NaN and infinity
  std::string double_field;
  std::string value_field;
};
reference_outputs reference_outputs_for(double x);

}  // namespace records::testing
