// records/number_fields.cpp
//
// The three number fields. The 25-character double field is shown from the
// digit source, rounded half up to 17 or 18 significant digits. The 7-wide
// integer field and the 14-wide value field are on the path of every data
// line, so they write their digits right to left from a table of digit pairs
// and the value field works in exact integer arithmetic on the binary value
// instead of asking for 23 digits. Every function fills its whole field;
// none allocates, throws or reads a locale.
#include "records/number_fields.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "records/digit_source.hpp"

namespace records {
namespace {

// "00" "01" ... "99": two digits per lookup halves the divisions.
constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the decimal digits of n (at least one) so that they end just
// before `end`; returns where they start.
char* write_digits_backwards(char* end, std::uint32_t n) noexcept {
  while (n >= 100) {
    end -= 2;
    std::memcpy(end, &digit_pairs[2 * (n % 100)], 2);
    n /= 100;
  }
  if (n >= 10) {
    end -= 2;
    std::memcpy(end, &digit_pairs[2 * n], 2);
  } else {
    *--end = static_cast<char>('0' + n);
  }
  return end;
}

// Copies text[0, length) to the right end of field and blanks the rest.
void right_align(char* field, std::size_t width, const char* text, std::size_t length) noexcept {
  std::memset(field, ' ', width - length);
  std::memcpy(field + width - length, text, length);
}

void fill(char* field, std::size_t width, char c) noexcept { std::memset(field, c, width); }

// The first n digits of the digit source rounded half up: keep n digits and
// add one when the next digit is 5 or more, 9s turning to 0 and carrying
// left. A carry out of the first digit leaves 1 and zeros and raises the
// exponent.
struct rounded_digits {
  std::array<char, digit_source_length> digit{};  // only the first n are meaningful
  std::int32_t exponent = 0;
};

rounded_digits round_half_up(const decimal_digits& d, std::size_t n) noexcept {
  rounded_digits r;
  std::copy_n(d.digit.begin(), n, r.digit.begin());
  r.exponent = d.exponent;
  if (d.digit[n] < '5') return r;
  for (std::size_t i = n; i-- > 0;) {
    if (r.digit[i] != '9') {
      ++r.digit[i];
      return r;
    }
    r.digit[i] = '0';
  }
  r.digit[0] = '1';  // the rest are already '0'
  ++r.exponent;
  return r;
}

}  // namespace

void format_double_field(std::span<char, double_field_width> field, double x) noexcept {
  // NaN carries no sign.
  if (std::isnan(x)) {
    right_align(field.data(), field.size(), "NaN", 3);
    return;
  }
  // Infinity always shows its sign.
  if (std::isinf(x)) {
    right_align(field.data(), field.size(), x > 0 ? "+Infinity" : "-Infinity", 9);
    return;
  }

  // Every shown digit comes from the 23-digit source.
  const double m = std::fabs(x);
  const decimal_digits d = digit_source(m);

  char text[double_field_width];
  std::size_t length = 0;
  // Negative zero keeps its minus sign.
  if (std::signbit(x)) text[length++] = '-';

  // The form is chosen on the binary magnitude itself. 1e17 is exact;
  // the double 0.1 lies just above a tenth, so "m < 0.1" holds for exactly
  // the doubles below a tenth.
  if ((m != 0.0 && m < 0.1) || m >= 1e17) {
    // Exponent form: 18 significant digits, rounded half up from the
    // source's 23, then E, the exponent's sign and 3 exponent digits.
    const rounded_digits r = round_half_up(d, 18);
    text[length++] = r.digit[0];
    text[length++] = '.';
    for (std::size_t i = 1; i < 18; ++i) text[length++] = r.digit[i];
    text[length++] = 'E';
    text[length++] = r.exponent < 0 ? '-' : '+';
    const auto q = static_cast<std::uint32_t>(r.exponent < 0 ? -r.exponent : r.exponent);
    text[length++] = static_cast<char>('0' + q / 100);
    std::memcpy(text + length, &digit_pairs[2 * (q % 100)], 2);
    length += 2;
    right_align(field.data(), field.size(), text, length);
    return;
  }

  // Fixed form: 17 significant digits, rounded half up from the source's 23,
  // of which the integer digits of the unrounded value stay before the mark
  // (zero has one, "0"; below 1 there are none and a "0" is written). Zero
  // comes out as "0." and 16 zeros.
  const std::int32_t integer_digits = d.exponent >= 0 ? d.exponent + 1 : 0;
  const std::int32_t decimals = 17 - integer_digits;
  const rounded_digits r = round_half_up(d, 17);
  // Digit index of a place is exponent - place; a carry can only add a
  // leading "1", and any index past the 17 kept digits is a zero.
  auto digit_at = [&r](std::int32_t index) {
    return index >= 0 && index < 17 ? r.digit[static_cast<std::size_t>(index)] : '0';
  };
  if (r.exponent < 0) {
    text[length++] = '0';
  } else {
    for (std::int32_t index = 0; index <= r.exponent; ++index) text[length++] = digit_at(index);
  }
  text[length++] = '.';
  for (std::int32_t place = 1; place <= decimals; ++place) {
    text[length++] = digit_at(r.exponent + place);
  }
  constexpr std::size_t fixed_width = 20;
  right_align(field.data(), fixed_width, text, length);
  fill(field.data() + fixed_width, field.size() - fixed_width, ' ');
}

void format_integer_field(std::span<char, integer_field_width> field, std::int32_t n) noexcept {
  // Only -999999 to 9999999 fit in 7 characters with their sign; the
  // test comes before any magnitude is formed, so -2147483648 never negates.
  if (n > 9'999'999 || n < -999'999) {
    fill(field.data(), field.size(), '*');
    return;
  }
  // Blanks, then the digits over their right end, with a minus sign before
  // them when negative. (The whole field is blanked at once: its width is
  // fixed, so that is a store or two rather than a call.)
  std::memset(field.data(), ' ', field.size());
  const auto magnitude = static_cast<std::uint32_t>(n < 0 ? -n : n);
  char* start = write_digits_backwards(field.data() + field.size(), magnitude);
  if (n < 0) *--start = '-';
}

void format_value_field(std::span<char, value_field_width> field, double x) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const bool negative = (bits >> 63) != 0;
  const auto biased_exponent = static_cast<std::int32_t>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);

  // NaN has no sign; infinity always shows one.
  if (biased_exponent == 0x7ff) {
    if (fraction != 0) {
      right_align(field.data(), field.size(), "NaN", 3);
    } else {
      right_align(field.data(), field.size(), negative ? "-Infinity" : "+Infinity", 9);
    }
    return;
  }

  // r is |x| rounded to a multiple of 0.0001, halfway up, held as
  // r_units = r x 10^4. The digit source rounded half up at the 4th decimal
  // gives the same r for every double that can fit: a double that is not
  // itself a halfway point lies at least |x| x 2^-53 / 20000 from one, more
  // than half a unit of its 23rd digit (at most |x| x 5 x 10^-23), so the
  // 23-digit rounding never moves it onto or across a halfway point.
  // Values of 10^9 (10^8 when negative) and more never fit, so they are
  // settled before any arithmetic.
  const double limit = negative ? 1e8 : 1e9;
  if (std::fabs(x) >= limit) {
    fill(field.data(), field.size(), '*');
    return;
  }
  // |x| = mantissa x 2^binary_exponent. Below the limit the exponent is
  // negative (a double with exponent 0 or more is at least 2^52), so
  // |x| = mantissa / 2^shift.
  const std::uint64_t mantissa =
      biased_exponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const std::int32_t binary_exponent = biased_exponent == 0 ? -1074 : biased_exponent - 1075;
  const auto shift = static_cast<std::uint32_t>(-binary_exponent);
  std::uint64_t r_units = 0;
  if (shift < 68) {
    // mantissa x 10^4 < 2^67; adding half of 2^shift before shifting rounds
    // halfway cases up, which for a magnitude is away from zero.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * 10'000;
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    r_units = static_cast<std::uint64_t>((scaled + half) >> shift);
  }
  // Otherwise mantissa x 10^4 < 2^67 <= half of 2^shift, and r is 0.

  // Rounding can still carry a value just below the limit onto it
  // (999999999.99995 becomes 1000000000.0000).
  const std::uint64_t units_limit = negative ? 1'000'000'000'000 : 10'000'000'000'000;
  if (r_units >= units_limit) {
    fill(field.data(), field.size(), '*');
    return;
  }

  // The integer part of r, the decimal mark, 4 decimals, and the sign of x
  // (kept when r is 0), right-aligned over a field of blanks.
  std::memset(field.data(), ' ', field.size());
  const auto integer_part = static_cast<std::uint32_t>(r_units / 10'000);
  const auto decimals = static_cast<std::uint32_t>(r_units % 10'000);
  char* end = field.data() + field.size();
  std::memcpy(end - 2, &digit_pairs[2 * (decimals % 100)], 2);
  std::memcpy(end - 4, &digit_pairs[2 * (decimals / 100)], 2);
  end[-5] = '.';
  char* start = write_digits_backwards(end - 5, integer_part);
  if (negative) *--start = '-';
}

}  // namespace records
