#include "records/fixed_fields.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "records/number_fields.hpp"

namespace records {

namespace {

constexpr std::size_t integer_fields_length = 6 * integer_field_width;

// The four data lines of one observation carry the same six integers, and
// consecutive observations mostly differ in their last ones, so each field
// is formatted only when its integer changes.
struct integer_fields {
  std::array<std::int32_t, 6> integers{};
  std::array<char, integer_fields_length> text{};
  bool valid = false;
};

}  // namespace

void write_fixed_record(runtime::unit_number unit, std::int32_t statement,
                        const std::array<std::int32_t, 6>& integers, double value) {
  runtime::connection& conn = runtime::begin_transfer(unit, statement, runtime::transfer::write);
  static integer_fields last;
  if (!last.valid || last.integers != integers) {
    for (std::size_t k = 0; k < integers.size(); ++k) {
      if (last.valid && last.integers[k] == integers[k]) continue;
      format_integer_field(std::span<char, integer_field_width>(
                               last.text.data() + k * integer_field_width, integer_field_width),
                           integers[k]);
    }
    last.integers = integers;
    last.valid = true;
  }
  // The line is composed where it will be sent from, when the pending
  // output has room for it.
  const auto compose = [&value](char* line) {
    std::memcpy(line, last.text.data(), integer_fields_length);
    format_value_field(
        std::span<char, value_field_width>(line + integer_fields_length, value_field_width), value);
  };
  if (char* room = runtime::record_room(conn, data_line_length)) {
    compose(room);
    runtime::commit_record(conn, data_line_length);
  } else {
    std::array<char, data_line_length> line;
    compose(line.data());
    runtime::emit_record(conn, std::string_view(line.data(), line.size()));
  }
  runtime::end_write_statement(conn);
}

}  // namespace records
