// report/json_writer.hpp
//
// JSON text appended to a caller's string as it is written: objects, arrays,
// strings, numbers. The text is safe to put inside an HTML
// <script type="application/json"> block as it is: every '<' is written as
// \u003c (so neither "</script" nor "<!--" can appear), U+2028 and U+2029 are
// escaped, and bytes that are not UTF-8 become U+FFFD. Numbers are written in
// their shortest form that reads back to the same double; NaN and the
// infinities, which JSON cannot spell, are written as null. The writer checks
// nothing of the nesting: the caller pairs begin_ and end_ calls and gives a
// key before each value in an object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace report {

class json_writer {
 public:
  explicit json_writer(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void string(std::string_view text);
  void number(double value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void boolean(bool value);
  void null();

 private:
  void before_value();

  std::string& out_;
  std::vector<bool> first_;  // per open object or array: nothing written in it yet
  bool after_key_ = false;
};

// Appends `text` as a JSON string, quotes included, escaped as described above.
void append_json_string(std::string& out, std::string_view text);
// Appends the shortest round-trip form of `value`, or null when it is not finite.
void append_json_number(std::string& out, double value);

}  // namespace report
