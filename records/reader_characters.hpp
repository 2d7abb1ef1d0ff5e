// records/reader_characters.hpp
//
// What the reader's careful path and its quick path share: the character
// classes of free-format input, the storing of a text value, and the powers
// of ten that are exact doubles. Included by the reader only.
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

// A text value into its destination: its first characters, or the whole
// value padded with blanks.
inline void store_text(std::span<char> destination, std::string_view value) {
  const std::size_t n = std::min(destination.size(), value.size());
  std::copy_n(value.data(), n, destination.data());
  std::fill(destination.begin() + static_cast<std::ptrdiff_t>(n), destination.end(), ' ');
}

}  // namespace records
