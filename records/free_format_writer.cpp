/*
 * Builds one record in the connection's record string: begin_write opens a write transfer and
 * clears it, each write_text or write_double appends one item through place_item, and end_write
 * emits the record and ends the statement. The write_state flags carry item placement from one
 * call to the next.
 */
#include "records/free_format_writer.hpp"

#include <array>
#include <cerrno>
#include <new>

#include "records/number_fields.hpp"
#include "runtime/failure.hpp"

namespace records {

namespace {

// Item placement: one blank to start the record, nothing between two texts,
// one blank before anything else.
void place_item(write_state& write, bool is_text, std::string_view item) {
  std::string& record = write.conn->record;
  try {
    if (write.first_item) {
      write.first_item = false;
      record.push_back(' ');
    } else if (!(is_text && write.previous_was_text)) {
      record.push_back(' ');
    }
    record.append(item);
  } catch (const std::bad_alloc&) {
    runtime::report_failure(write.conn->statement, write.conn->unit,
                            runtime::describe_error(ENOMEM));
  }
  // Set after appending, so the next item sees this one's kind: texts "AB" then "CD" give " ABCD".
  write.previous_was_text = is_text;
}

}  // namespace

write_state begin_write(runtime::unit_number unit, std::int32_t statement) {
  write_state write;
  write.conn = &runtime::begin_transfer(unit, statement, runtime::transfer::write);
  write.conn->record.clear();
  return write;
}

void write_text(write_state& write, std::string_view text) { place_item(write, true, text); }

void write_double(write_state& write, double value) {
  std::array<char, double_field_width> field;
  // The field is always 25 characters, so each double adds 26 with its blank.
  format_double_field(field, value);
  place_item(write, false, std::string_view(field.data(), field.size()));
}

void end_write(write_state& write) {
  runtime::emit_record(*write.conn, write.conn->record);
  write.conn->record.clear();
  runtime::end_write_statement(*write.conn);
}

}  // namespace records
