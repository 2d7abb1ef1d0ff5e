// records/reader_characters.hpp
//
// What the reader's careful path and its quick path share: the character
// classes of free-format input, the storing of a text value, and the exact
// conversion of short plain decimals. Included by the reader only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace records {

constexpr int no_char = -1;  // end of file met, or an empty pushback slot

constexpr std::array<bool, 256> separator_table = [] {
  std::array<bool, 256> table{};
  for (char c : {' ', '\t', ',', '/', ';', '\r', '\n'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

inline bool is_separator(int c) { return c >= 0 && separator_table[static_cast<unsigned>(c)]; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_blank(int c) { return c == ' ' || c == '\t'; }
inline bool is_sign(int c) { return c == '+' || c == '-'; }
inline bool is_quote(int c) { return c == '\'' || c == '"'; }

// 10^0 to 10^22: every one is a double exactly.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The usual numbers of buoy files, such as 1008.3 or -999, converted without
// the general algorithm: when the significant digits make an integer below
// 2^53 and the power of ten is at most 10^22, both are exact doubles and one
// multiplication or division rounds correctly. Returns false otherwise.
inline bool to_double_quickly(std::string_view text, double& value) {
  std::uint64_t mantissa = 0;
  int significant_digits = 0;
  int exponent = 0;
  std::size_t i = 0;
  const auto take_digit = [&](char d) {
    if (mantissa == 0 && d == '0') return true;  // leading zeros add nothing
    if (++significant_digits > 19) return false;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(d - '0');
    return true;
  };
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (!take_digit(text[i])) return false;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      if (!take_digit(text[i])) return false;
      --exponent;
    }
  }
  if (i < text.size() && text[i] == 'e') {
    ++i;
    const bool negative_exponent = text[i] == '-';
    if (is_sign(text[i])) ++i;
    int written = 0;
    for (; i < text.size(); ++i) {
      if (written > 9999) return false;
      written = written * 10 + (text[i] - '0');
    }
    exponent += negative_exponent ? -written : written;
  }
  if (mantissa == 0) {
    value = 0.0;
    return true;
  }
  if (mantissa > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
  const auto m = static_cast<double>(mantissa);
  value = exponent < 0 ? m / exact_powers_of_ten[-exponent] : m * exact_powers_of_ten[exponent];
  return true;
}

// A text value into its destination: its first characters, or the whole
// value padded with blanks.
inline void store_text(std::span<char> destination, std::string_view value) {
  const std::size_t n = std::min(destination.size(), value.size());
  std::copy_n(value.data(), n, destination.data());
  std::fill(destination.begin() + static_cast<std::ptrdiff_t>(n), destination.end(), ' ');
}

}  // namespace records
