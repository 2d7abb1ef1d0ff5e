// tests/support/exact_decimal.cpp
//
// The slow reference behind the number field tests. A double is M x 2^e with
// an integer M; for e >= 0 its decimal digits are those of the integer
// M x 2^e, and for e < 0 those of M x 5^-e with the decimal point moved -e
// places (M / 2^k = M x 5^k / 10^k). Both integers are built with a base-10^9
// big integer by repeated small multiplications, so every digit is exact.
// Rounding and layout work on plain digit strings, one rule per line.
#include "support/exact_decimal.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace records::testing {
namespace {

// Least significant limb first; every limb holds 9 decimal digits.
using big_integer = std::vector<std::uint32_t>;
constexpr std::uint64_t limb_base = 1'000'000'000;

big_integer make_big(std::uint64_t value) {
  big_integer n;
  n.reserve(90);  // the longest double, 2^-1074 x (2^53 - 1), needs 86 limbs
  do {
    n.push_back(static_cast<std::uint32_t>(value % limb_base));
    value /= limb_base;
  } while (value != 0);
  return n;
}

// factor < 2^32 keeps limb x factor + carry below 2^64. Plain pointers keep
// this loop quick in unoptimised sanitizer builds.
void multiply(big_integer& n, std::uint64_t factor) {
  std::uint64_t carry = 0;
  std::uint32_t* limb = n.data();
  for (std::size_t i = 0, size = n.size(); i < size; ++i) {
    const std::uint64_t product = limb[i] * factor + carry;
    limb[i] = static_cast<std::uint32_t>(product % limb_base);
    carry = product / limb_base;
  }
  while (carry != 0) {
    n.push_back(static_cast<std::uint32_t>(carry % limb_base));
    carry /= limb_base;
  }
}

// n x base^count, in steps whose factor stays below 2^32.
void multiply_by_power(big_integer& n, std::uint64_t base, int count, int step) {
  while (count > 0) {
    const int this_step = std::min(count, step);
    std::uint64_t factor = 1;
    for (int i = 0; i < this_step; ++i) factor *= base;
    multiply(n, factor);
    count -= this_step;
  }
}

// All limbs as 9 digits each, most significant first, then the leading
// zeros of the top limb removed.
std::string decimal_string(const big_integer& n) {
  std::string text(9 * n.size(), '0');
  char* end = text.data() + text.size();
  for (std::size_t i = 0; i < n.size(); ++i) {
    std::uint32_t limb = n[i];
    for (int d = 0; d < 9; ++d) {
      *--end = static_cast<char>('0' + limb % 10);
      limb /= 10;
    }
  }
  text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
  return text;
}

// Adds one to a string of decimal digits; true when the carry leaves the
// first digit (the string is then all zeros).
bool increment(std::string& digits) {
  for (auto d = digits.rbegin(); d != digits.rend(); ++d) {
    if (*d != '9') {
      ++*d;
      return false;
    }
    *d = '0';
  }
  return true;
}

decimal_expansion round_to(const decimal_expansion& value, int n, bool ties_to_even) {
  const auto keep = static_cast<std::size_t>(n);
  decimal_expansion result = value;
  if (result.digits.size() <= keep) {
    result.digits.append(keep - result.digits.size(), '0');
    return result;
  }
  const char first_dropped = value.digits[keep];
  const bool rest_nonzero = value.digits.find_first_not_of('0', keep + 1) != std::string::npos;
  result.digits.resize(keep);
  const bool last_kept_odd = (result.digits.back() - '0') % 2 == 1;
  bool round_up = false;
  if (ties_to_even) {
    round_up = first_dropped > '5' || (first_dropped == '5' && (rest_nonzero || last_kept_odd));
  } else {
    round_up = first_dropped >= '5';
  }
  if (round_up && increment(result.digits)) {
    result.digits.assign(keep, '0');
    result.digits[0] = '1';
    result.exponent += 1;
  }
  return result;
}

std::string pad_left(const std::string& text, std::size_t width) {
  return std::string(width - text.size(), ' ') + text;
}

// The integer part (at least "0"), the decimal mark and `decimals` decimals
// of a value whose digits below 10^-decimals are all zero.
std::string fixed_text(const decimal_expansion& value, int decimals) {
  auto digit_at = [&](int place) {
    const int index = value.exponent - place;
    return index >= 0 && index < static_cast<int>(value.digits.size())
               ? value.digits[static_cast<std::size_t>(index)]
               : '0';
  };
  std::string text;
  for (int place = std::max(value.exponent, 0); place >= 0; --place) text += digit_at(place);
  text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
  text += '.';
  for (int place = -1; place >= -decimals; --place) text += digit_at(place);
  return text;
}

}  // namespace

decimal_expansion exact_expansion(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const auto biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  // |x| = mantissa x 2^binary_exponent
  const std::uint64_t mantissa =
      biased_exponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int binary_exponent = biased_exponent == 0 ? -1074 : biased_exponent - 1075;
  if (mantissa == 0) return {"0", 0};

  big_integer n = make_big(mantissa);
  decimal_expansion result;
  if (binary_exponent >= 0) {
    multiply_by_power(n, 2, binary_exponent, 31);
    result.digits = decimal_string(n);
    result.exponent = static_cast<int>(result.digits.size()) - 1;
  } else {
    multiply_by_power(n, 5, -binary_exponent, 13);
    result.digits = decimal_string(n);
    result.exponent = static_cast<int>(result.digits.size()) - 1 + binary_exponent;
  }
  result.digits.erase(result.digits.find_last_not_of('0') + 1);
  return result;
}

decimal_expansion round_ties_to_even(const decimal_expansion& value, int n) {
  return round_to(value, n, true);
}

decimal_expansion round_half_up(const decimal_expansion& value, int n) {
  return round_to(value, n, false);
}

decimal_expansion reference_digit_source(double magnitude) {
  return round_ties_to_even(exact_expansion(magnitude), 23);
}

namespace {

// exact is the full expansion of |x|, d its 23-digit rounding.
std::string double_field_from(double x, const decimal_expansion& exact,
                              const decimal_expansion& d) {
  if (std::isnan(x)) return std::string(22, ' ') + "NaN";
  if (std::isinf(x)) return std::string(16, ' ') + (x > 0 ? "+" : "-") + "Infinity";
  const std::string sign = std::signbit(x) ? "-" : "";
  const bool zero = exact.digits == "0";

  // exact.exponent is floor(log10 |x|), so these are the exact comparisons
  // |x| < 0.1 and |x| >= 10^17.
  if (!zero && (exact.exponent < -1 || exact.exponent >= 17)) {
    const decimal_expansion r = round_half_up(d, 18);
    const std::string q = std::to_string(std::abs(r.exponent));
    const std::string number = r.digits.substr(0, 1) + "." + r.digits.substr(1) + "E" +
                               (r.exponent < 0 ? "-" : "+") + std::string(3 - q.size(), '0') + q;
    return pad_left(sign + number, 25);
  }
  std::string number;
  if (zero) {
    number = "0.";
    number.append(16, '0');
  } else {
    const int integer_digits = exact.exponent >= 0 ? exact.exponent + 1 : 0;
    number = fixed_text(round_half_up(d, 17), 17 - integer_digits);
  }
  return pad_left(sign + number, 20) + std::string(5, ' ');
}

std::string value_field_from(double x, const decimal_expansion& exact, const decimal_expansion& d) {
  if (std::isnan(x)) return std::string(11, ' ') + "NaN";
  if (std::isinf(x)) return std::string(5, ' ') + (x > 0 ? "+" : "-") + "Infinity";
  // 10^9 or more has at least 10 integer digits and never fits; this only
  // spares building hundreds of digits for the largest doubles.
  if (exact.exponent >= 9 && exact.digits != "0") return std::string(14, '*');
  auto digit_at = [&](int place) {
    const int index = d.exponent - place;
    return index >= 0 && index < 23 ? d.digits[static_cast<std::size_t>(index)] : '0';
  };
  // Every digit from the leading one (or the units) down to the 4th
  // decimal, then half up on the 5th decimal.
  std::string digits;
  for (int place = std::max(d.exponent, 0); place >= -4; --place) digits += digit_at(place);
  if (digit_at(-5) >= '5' && increment(digits)) digits.insert(digits.begin(), '1');
  std::string integer_part = digits.substr(0, digits.size() - 4);
  integer_part.erase(0, std::min(integer_part.find_first_not_of('0'), integer_part.size() - 1));
  std::string text = std::signbit(x) ? "-" : "";
  text += integer_part;
  text += '.';
  text += digits.substr(digits.size() - 4);
  return text.size() > 14 ? std::string(14, '*') : pad_left(text, 14);
}

decimal_expansion expansion_if_finite(double x) {
  return std::isfinite(x) ? exact_expansion(x) : decimal_expansion{"0", 0};
}

}  // namespace

std::string expected_double_field(double x) { return reference_outputs_for(x).double_field; }

std::string expected_value_field(double x) { return reference_outputs_for(x).value_field; }

reference_outputs reference_outputs_for(double x) {
  const decimal_expansion exact = expansion_if_finite(x);
  const decimal_expansion d = round_ties_to_even(exact, 23);
  return {d, double_field_from(x, exact, d), value_field_from(x, exact, d)};
}

std::string expected_integer_field(std::int64_t n) {
  std::uint64_t magnitude = n < 0 ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  std::string text = n < 0 ? "-" : "";
  text += digits;
  return text.size() > 7 ? std::string(7, '*') : pad_left(text, 7);
}

}  // namespace records::testing
