// records/fixed_fields.hpp
//
// Data lines: six integer fields of width 7, then one value field of width 14
// with 4 decimals, with no leading blank and no separators: always 56
// characters. A value too wide for its field fills it with asterisks; that is
// not a failure. The finished line goes to runtime::emit_record, which
// appends CR LF.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/units.hpp"

namespace records {

constexpr std::size_t data_line_length = 56;

void write_fixed_record(runtime::unit_number unit, std::int32_t statement,
                        const std::array<std::int32_t, 6>& integers, double value);

}  // namespace records
