// records/digit_source.cpp
//
// The 23 significant digits of a magnitude and the exponent of the leading
// one. std::to_chars with a precision works from the exact binary value and
// rounds ties to even, which is exactly the digit source; we only lift its
// digits and exponent out of the text it writes into a stack buffer. Nothing
// here allocates, throws or looks at a locale.
#include "records/digit_source.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace records {

decimal_digits digit_source(double magnitude) noexcept {
  decimal_digits result;
  result.digit.fill('0');
  // Outside the contract; answering zero keeps the parse below on known text.
  if (!std::isfinite(magnitude)) return result;

  // "d.ddddddddddddddddddddde-ddd": 1 + 1 + 22 + 5 characters at most.
  char text[32];
  // fabs makes negative zero plain zero, so the text never starts with '-'.
  const auto converted = std::to_chars(text, text + sizeof text, std::fabs(magnitude),
                                       std::chars_format::scientific, digit_source_length - 1);
  if (converted.ec != std::errc{}) return result;  // cannot happen with this buffer

  result.digit[0] = text[0];
  for (std::size_t i = 1; i < result.digit.size(); ++i) result.digit[i] = text[i + 1];

  // text[24] is 'e', text[25] the exponent's sign, then two or three digits.
  const bool negative = text[25] == '-';
  std::int32_t exponent = 0;
  for (const char* p = text + 26; p != converted.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  result.exponent = negative ? -exponent : exponent;
  return result;
}

}  // namespace records
