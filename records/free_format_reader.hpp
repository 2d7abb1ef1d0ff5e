// records/free_format_reader.hpp
//
// The free-format reader: values in any layout, separated by blanks, tabs,
// commas, semicolons, slashes or record ends, each read taking as many values
// as it has items across as many records as it needs. A read is begin_read,
// one item operation per item, and end_read; every read starts at the start
// of a record and end_read skips the rest of its last record.
//
// Every failure ends the run through runtime::report_failure. The only
// condition handed back is end of file, and only when the caller asked for it.
// The reader takes bytes through the run-time's input cursor; it never makes
// a system call per byte and does not allocate per item once its collecting
// buffer has grown to the longest value seen.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "runtime/input_cursor.hpp"
#include "runtime/units.hpp"

namespace records {

constexpr std::size_t text_length = 120;

enum class read_status { ok, end_of_file };

enum class value_kind { none, integer, real, text };

// The quick path's own state (reader_quick_path.hpp): where it has looked
// in the buffer and the values it has found ahead of the items.
struct quick_path_state;
struct quick_path_release {
  void operator()(quick_path_state* state) const noexcept;
};

// One read, from begin_read to end_read.
struct read_state {
  runtime::input_cursor* input = nullptr;
  runtime::unit_number unit = 0;
  std::int32_t statement = 0;  // printed only by failure reports
  bool end_handled = false;    // end of file is handed back, not fatal
  read_status outcome = read_status::ok;
  std::int32_t item_count = 0;  // the item number in failure messages
  bool first_item = true;
  bool input_complete = false;  // a slash ended the read's input
  bool at_eol = false;          // the last character taken was LF or CR
  bool comma_flag = false;      // the separator just consumed held a comma or semicolon
  int last_char = -1;        // the pushback slot, for the LF at the end of the file; -1 when empty
  bool pushed_back = false;  // the character last taken has been given back
  std::int32_t repeat_count = 0;  // items, this one included, still due the current value
  value_kind saved_type = value_kind::none;
  std::int32_t saved_integer = 0;
  double saved_real = 0.0;
  std::string saved_string;  // characters of the value being read
  // Made at the first begin_read and kept, like saved_string, for the reads after it.
  std::unique_ptr<quick_path_state, quick_path_release> quick;
};

// The reader takes plain values by a quick path that scans the buffer once,
// and everything else character by character, by its careful path; both give
// the same results.
void begin_read(read_state& read, runtime::unit_number unit, std::int32_t statement,
                bool end_handled);
void read_text(read_state& read, std::span<char> destination);
void read_integer(read_state& read, std::int32_t& destination);
void read_double(read_state& read, double& destination);
// A double item whose value nobody uses: checked and counted exactly like
// read_double (a repeated value still reaches the items after it), but a
// plain value is not converted.
void read_ignored_double(read_state& read);
// count such items in a row: the same as count calls of read_ignored_double.
void read_ignored_doubles(read_state& read, std::int32_t count);
read_status end_read(read_state& read);

}  // namespace records
