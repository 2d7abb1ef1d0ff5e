// fuzz/number_fields_fuzz.cpp
//
// The number fields against the slow exact reference (tests/support/
// exact_decimal.hpp): for a double x and for -x, the 25-character double
// field, the 14-character value field and the 23-digit source must equal the
// reference built from the exact decimal expansion by the layout rules; the
// 7-character integer field of an int32 must equal the reference too.
//
// Input layout. Byte 0 chooses how the double is made:
//   0 mod 4   the next 8 bytes are its bit pattern (little-endian, missing
//             bytes zero)
//   1, 2 mod 4  near a decimal number: the next 8 bytes are a decimal
//             mantissa (taken modulo 10^19), the next byte a signed decimal
//             exponent (times 3 for 2 mod 4, to reach the whole range), the
//             next byte a signed step of -4 to +4 units in the last place;
//             x is the double nearest to mantissa x 10^exponent, moved by
//             that many steps. These land on and around the halfway points
//             that the roundings must get right.
//   3 mod 4   near a binary boundary: the next 2 bytes pick a power of two
//             from 2^-1074 to 2^1023, the next byte a step as above.
// The first 4 bytes after byte 0 are also the int32 of the integer field.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "harness.hpp"
#include "records/digit_source.hpp"
#include "records/number_fields.hpp"
#include "support/exact_decimal.hpp"

namespace {

std::uint64_t little_endian(const std::uint8_t* p, std::size_t available, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width && i < available; ++i) {
    value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  }
  return value;
}

double step_ulps(double x, int steps) {
  for (; steps > 0; --steps) x = std::nextafter(x, HUGE_VAL);
  for (; steps < 0; ++steps) x = std::nextafter(x, -HUGE_VAL);
  return x;
}

int signed_step(std::uint8_t byte) { return static_cast<int>(byte % 9) - 4; }

std::string hex_bits(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
  return text;
}

void check_double(double x) {
  using records::testing::reference_outputs_for;
  const records::testing::reference_outputs expected = reference_outputs_for(x);

  std::array<char, records::double_field_width> double_field;
  records::format_double_field(double_field, x);
  const std::string_view got_double(double_field.data(), double_field.size());
  if (got_double != expected.double_field) {
    fuzz::fuzz_fail("double field differs from the exact reference",
                    "x bits " + hex_bits(x) + "\ngot      \"" + std::string(got_double) +
                        "\"\nexpected \"" + expected.double_field + "\"");
  }

  std::array<char, records::value_field_width> value_field;
  records::format_value_field(value_field, x);
  const std::string_view got_value(value_field.data(), value_field.size());
  if (got_value != expected.value_field) {
    fuzz::fuzz_fail("value field differs from the exact reference",
                    "x bits " + hex_bits(x) + "\ngot      \"" + std::string(got_value) +
                        "\"\nexpected \"" + expected.value_field + "\"");
  }

  if (std::isfinite(x)) {
    const records::decimal_digits d = records::digit_source(std::fabs(x));
    const std::string got_digits(d.digit.data(), d.digit.size());
    if (got_digits != expected.digit_source.digits ||
        d.exponent != expected.digit_source.exponent) {
      fuzz::fuzz_fail("digit source differs from the exact reference",
                      "x bits " + hex_bits(x) + "\ngot      " + got_digits + " E" +
                          std::to_string(d.exponent) + "\nexpected " +
                          expected.digit_source.digits + " E" +
                          std::to_string(expected.digit_source.exponent));
    }
  }
}

void check_integer(std::int32_t n) {
  std::array<char, records::integer_field_width> field;
  records::format_integer_field(field, n);
  const std::string_view got(field.data(), field.size());
  const std::string expected = records::testing::expected_integer_field(n);
  if (got != expected) {
    fuzz::fuzz_fail("integer field differs from the reference",
                    "n " + std::to_string(n) + "\ngot      \"" + std::string(got) +
                        "\"\nexpected \"" + expected + "\"");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::prepare_process(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 4;
  const std::uint8_t* p = data + 1;
  const std::size_t n = size - 1;
  auto byte_at = [&](std::size_t i) -> std::uint8_t { return i < n ? p[i] : 0; };

  check_integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(little_endian(p, n, 4))));

  double x = 0.0;
  switch (mode) {
    case 0:
      x = std::bit_cast<double>(little_endian(p, n, 8));
      break;
    case 1:
    case 2: {
      const std::uint64_t mantissa = little_endian(p, n, 8) % 10'000'000'000'000'000'000u;
      int exponent = static_cast<std::int8_t>(byte_at(8));
      if (mode == 2) exponent *= 3;
      const std::string text = std::to_string(mantissa) + "e" + std::to_string(exponent);
      x = step_ulps(std::strtod(text.c_str(), nullptr), signed_step(byte_at(9)));
      break;
    }
    case 3:
      x = step_ulps(
          std::ldexp(1.0, (static_cast<int>(byte_at(0)) * 256 + byte_at(1)) % 2098 - 1074),
          signed_step(byte_at(2)));
      break;
  }
  check_double(x);
  check_double(-x);
  return 0;
}
