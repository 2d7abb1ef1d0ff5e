// records/number_fields.hpp
//
// The number fields of the output records, as plain characters: the
// 25-character double field of free-format records, and the 7-wide integer
// field and 14-wide value field (4 decimals) of the data lines. Every shown
// digit comes from the digit source (digit_source.hpp) rounded half up, or
// from an exact integer method that gives the same digits. A value too wide
// for a fixed field fills it with asterisks. Nothing here allocates, throws,
// uses a locale or fails.
#pragma once

#include <cstdint>
#include <span>

namespace records {

constexpr std::size_t double_field_width = 25;
constexpr std::size_t integer_field_width = 7;
constexpr std::size_t value_field_width = 14;

void format_double_field(std::span<char, double_field_width> field, double x) noexcept;
void format_integer_field(std::span<char, integer_field_width> field, std::int32_t n) noexcept;
void format_value_field(std::span<char, value_field_width> field, double x) noexcept;

}  // namespace records
