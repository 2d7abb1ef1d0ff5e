// records/free_format_writer.hpp
//
// The free-format writer: one record of texts and doubles. A record starts
// with one blank; a double is always preceded by one blank and takes a field
// of exactly 25 characters; two texts in a row are joined with nothing
// between them. Texts are copied exactly, never trimmed, padded or quoted.
// The record is built in the connection's record in progress and handed over
// whole at end_write; it is never split, whatever its length.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/units.hpp"

namespace records {

struct write_state {
  runtime::connection* conn = nullptr;
  bool first_item = true;
  bool previous_was_text = false;
};

write_state begin_write(runtime::unit_number unit, std::int32_t statement);
void write_text(write_state& write, std::string_view text);
void write_double(write_state& write, double value);
// Completes the record: CR LF, the output path, then the one-time cut.
void end_write(write_state& write);

}  // namespace records
