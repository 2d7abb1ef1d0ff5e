// ndbc/ndbc_fields.hpp
//
// The small checks a data line of an NDBC file is made of: blank-separated
// fields, the number grammar, the yearly layouts' sentinels, calendar dates,
// and a safe excerpt of bad input for messages. All of them work on the
// caller's characters; none allocates except shown_text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ndbc {

// The most fields a known layout has (hourly2), plus one so that a line with
// too many fields is seen as such.
inline constexpr std::size_t max_fields = 21;

struct line_fields {
  std::array<std::string_view, max_fields> field{};
  std::size_t count = 0;  // every field of the line, also those past max_fields
};

// Splits on blanks and tabs; any other byte (a lone CR too) belongs to a field.
void split_fields(std::string_view line, line_fields& fields) noexcept;

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
// ASCII only: ids and names are compared without regard to the locale.
constexpr char upper_letter(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// [+-]?(digits[.digits]|.digits): the one grammar of a number, in the data
// and in the station lists alike.
bool is_decimal_number(std::string_view text) noexcept;

// The same two for text followed by at least `text_padding` readable bytes
// (whatever they hold), as every line of a line_source is: they read whole
// words.
inline constexpr std::size_t text_padding = 64;
void split_padded_fields(std::string_view line, line_fields& fields) noexcept;
bool is_padded_decimal_number(std::string_view text) noexcept;

// The bytes of a short padded line sorted into the few classes an NDBC data
// line is made of, one bit per byte: bit i % 64 of word i / 64 for byte i.
// Bytes past the end of the line are in no class, and a byte of any other
// kind (a letter but M, a tab, a CR, '#') in none either, so the other
// bytes are the line's bytes outside every class. A whole line is sorted in
// a few vector steps; the reader tells a common line's fields and values
// from these masks without a step per byte.
inline constexpr std::size_t max_classified_length = 128;
struct line_classes {
  std::array<std::uint64_t, 2> blank{};  // ' ' only
  std::array<std::uint64_t, 2> digit{};
  std::array<std::uint64_t, 2> dot{};
  std::array<std::uint64_t, 2> sign{};  // '+' and '-'
  std::array<std::uint64_t, 2> em{};    // 'M', as in MM
};
// `line` has at most max_classified_length bytes.
void classify_padded_line(std::string_view line, line_classes& classes) noexcept;

// True when `text`, already known to be a decimal number, has the value of
// the whole number `whole` (999, 99, 9999): "999", "999.0", "+0999.00".
bool equals_whole_number(std::string_view text, unsigned whole) noexcept;

// Digits only, at most nine of them; -1 otherwise.
int unsigned_field(std::string_view text) noexcept;

// NDBC's station ids: 4 to 7 ASCII letters and digits, in any case.
bool is_station_id(std::string_view text) noexcept;

// At most `width` characters of `bytes` for a message: a byte that is not
// printable ASCII shows as \xNN (a backslash as \\), and a cut text ends in
// "...". Safe to write to a terminal.
std::string shown_text(std::string_view bytes, std::size_t width);

inline constexpr std::size_t shown_line_width = 120;  // an NDBC line is about 100
inline constexpr std::size_t shown_field_width = 24;

}  // namespace ndbc
