// records/digit_source.hpp
//
// The digit source: the first 23 significant decimal digits of a finite
// magnitude, correctly rounded from its exact binary value with ties to even,
// and the decimal exponent of the leading digit. Every written number with a
// fraction is shown from these digits. It knows nothing of field widths.
#pragma once

#include <array>
#include <cstdint>

namespace records {

constexpr int digit_source_length = 23;

struct decimal_digits {                           // magnitude = d1.d2 ... d23 x 10^exponent
  std::array<char, digit_source_length> digit{};  // '0' to '9', most significant first
  std::int32_t exponent = 0;                      // 0 for zero
};

// Requires a finite, non-negative magnitude (negative zero is taken as zero).
decimal_digits digit_source(double magnitude) noexcept;

}  // namespace records
