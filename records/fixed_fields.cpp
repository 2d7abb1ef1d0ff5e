#include "records/fixed_fields.hpp"

#include <span>
#include <string_view>

#include "records/number_fields.hpp"

namespace records {

void write_fixed_record(runtime::unit_number unit, std::int32_t statement,
                        const std::array<std::int32_t, 6>& integers, double value) {
  runtime::connection& conn = runtime::begin_transfer(unit, statement, runtime::transfer::write);
  std::array<char, data_line_length> line;
  char* field = line.data();
  for (std::int32_t n : integers) {
    format_integer_field(std::span<char, integer_field_width>(field, integer_field_width), n);
    field += integer_field_width;
  }
  format_value_field(std::span<char, value_field_width>(field, value_field_width), value);
  runtime::emit_record(conn, std::string_view(line.data(), line.size()));
  runtime::end_write_statement(conn);
}

}  // namespace records
