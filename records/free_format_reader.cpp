// records/free_format_reader.cpp
//
// The reader's careful path, begin_read and end_read. The careful path takes
// one character at a time, exactly by the reading rules, and handles every
// form of value, separator and record end; the item operations
// (reader_quick_path.cpp) hand it every item whose value is not plain. It
// takes bytes through the run-time's input cursor, and gives back at most
// the one character it took last.
#include "records/free_format_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "records/reader_characters.hpp"
#include "records/reader_quick_path.hpp"
#include "runtime/failure.hpp"

namespace records {

namespace {

constexpr std::int32_t repeat_count_limit = 200000000;
constexpr std::size_t saved_string_initial_room = 64;
constexpr std::uint64_t not_a_number_bits = 0xFFF8000000000000;
constexpr double infinity = std::numeric_limits<double>::infinity();

// A failure with the item number in its reason; ends the run.
[[noreturn]] void fail_item(const read_state& read, const char* before, const char* after) {
  char number[16];
  const auto end = std::to_chars(number, number + sizeof number, read.item_count).ptr;
  std::string reason;
  try {
    reason.append(before).append(number, end).append(after);
  } catch (const std::bad_alloc&) {
    runtime::report_os_error("Memory allocation failed");
  }
  runtime::report_failure(read.statement, read.unit, reason);
}

[[noreturn]] void fail_bad_integer(const read_state& read) {
  fail_item(read, "Bad integer for item ", " in list input");
}
[[noreturn]] void fail_bad_real(const read_state& read) {
  fail_item(read, "Bad real number in item ", " of list input");
}
[[noreturn]] void fail_bad_string(const read_state& read) {
  fail_item(read, "Invalid string input in item ", "");
}

const char* kind_word(value_kind kind) {
  switch (kind) {
    case value_kind::integer:
      return "INTEGER";
    case value_kind::real:
      return "REAL";
    case value_kind::text:
      return "CHARACTER";
    case value_kind::none:
      break;
  }
  return "";
}

[[noreturn]] void fail_kind(const read_state& read, value_kind given, value_kind expected) {
  std::string middle;
  try {
    middle.append("Read type ")
        .append(kind_word(given))
        .append(" where ")
        .append(kind_word(expected));
    middle.append(" was expected for item ");
  } catch (const std::bad_alloc&) {
    runtime::report_os_error("Memory allocation failed");
  }
  fail_item(read, middle.c_str(), "");
}

// The end of the file: the item operation or end_read in progress stops and
// stores nothing. Unless the caller handles it, the run ends here.
void meet_end_of_file(read_state& read) {
  read.outcome = read_status::end_of_file;
  runtime::set_end_state(*read.input, runtime::AFTER_ENDFILE);
  if (!read.end_handled) runtime::report_failure(read.statement, read.unit, "End of file");
}

// The slow side of next_char: the pushback slot, then a refill of the
// buffer. The end of the file ends an unterminated last record exactly like
// a LF, once; the next attempt to read past it is end of file.
int next_char_refill(read_state& read) {
  if (read.last_char != no_char) {
    const int c = read.last_char;
    read.last_char = no_char;
    return c;
  }
  if (read.outcome != read_status::ok) return no_char;
  const int c = runtime::refill_input(*read.input);
  if (c != no_char) return c;
  if (runtime::end_state(*read.input) != runtime::NO_ENDFILE) {
    meet_end_of_file(read);
    return no_char;
  }
  runtime::set_end_state(*read.input, runtime::AT_ENDFILE);
  return '\n';
}

// Takes one character.
inline int next_char(read_state& read) {
  runtime::input_cursor& in = *read.input;
  int c;
  if (in.next < in.end) {
    c = static_cast<unsigned char>(*in.next++);
  } else {
    c = next_char_refill(read);
    if (c == no_char) return c;
  }
  read.pushed_back = false;
  read.at_eol = c == '\n' || c == '\r';
  return c;
}

// Gives back the character just taken (only that one is ever given back);
// at_eol is left as it is. A byte of the buffer is given back by stepping
// back over it; the LF that stands for the end of the file has no byte, so
// it goes to the pushback slot.
inline void push_back(read_state& read, int c) {
  if (c == no_char) return;
  if (read.input->exhausted) {
    read.last_char = c;
  } else {
    runtime::step_back(*read.input);
  }
  read.pushed_back = true;
}

// Appends to saved_string the run of characters that satisfy the test,
// starting with c (already taken), and returns the character that ended the
// run, taken. Runs are copied from the buffer in one piece.
template <typename Test>
int collect_run(read_state& read, int c, Test test) {
  runtime::input_cursor& in = *read.input;
  while (c != no_char && test(c)) {
    read.saved_string.push_back(static_cast<char>(c));
    const char* const first = in.next;
    const char* end = first;
    while (end < in.end && test(static_cast<unsigned char>(*end))) ++end;
    read.saved_string.append(first, end);
    in.next = end;
    c = next_char(read);
  }
  return c;
}

inline int eat_spaces(read_state& read) {
  int c;
  do {
    c = next_char(read);
  } while (is_blank(c));
  push_back(read, c);
  return c;
}

// Consumes the separator after a value, whose terminating character has been
// pushed back.
void eat_separator(read_state& read) {
  eat_spaces(read);
  read.comma_flag = false;
  const int c = next_char(read);
  switch (c) {
    case ',':
    case ';':
      read.comma_flag = true;
      eat_spaces(read);  // blanks after it belong to the same separator
      break;
    case '/':
      read.input_complete = true;
      break;
    case '\r': {
      const int after = next_char(read);
      if (after != '\n') push_back(read, after);  // a CR without LF separates by itself
      break;
    }
    case '\n':
    case no_char:
      break;
    default:
      push_back(read, c);  // the separator was blanks only, or nothing
  }
}

// Finds the next value once a record end has been passed: blank records are
// skipped, and a comma at the start of a continuation record joins the
// record end into one separator.
void finish_separator(read_state& read) {
  for (;;) {
    eat_spaces(read);
    const int c = next_char(read);
    if (c == no_char) return;
    if (c == '\n' || c == '\r') continue;
    if (c == ',') {
      if (read.comma_flag) {
        push_back(read, c);  // it will give a null value
        return;
      }
      const int after = eat_spaces(read);
      if (after == '\n' || after == '\r') continue;
      return;
    }
    if (c == '/') {
      read.input_complete = true;
      return;
    }
    push_back(read, c);
    return;
  }
}

void discard_current_value(read_state& read) {
  read.saved_type = value_kind::none;
  read.saved_string.clear();
}

// What reading a value gave. A repeat count, when there was one, is already
// in repeat_count.
enum class value_result { null_value, value, stopped };

// Steps shared by every item operation up to the reading of a value: the
// item may take the current repeated value, stay unchanged (a null first
// item, a slash, the end of the file), or go on to read a value.
enum class item_start { read_value, unchanged, repeated };

item_start start_item(read_state& read) {
  if (read.outcome != read_status::ok) return item_start::unchanged;
  ++read.item_count;
  if (read.first_item) {
    read.first_item = false;
    read.input_complete = false;
    read.at_eol = false;
    read.repeat_count = 1;
    const int c = eat_spaces(read);
    if (c == no_char) return item_start::unchanged;
    if (is_separator(c)) {
      eat_separator(read);
      read.repeat_count = 0;
      if (read.comma_flag) return item_start::unchanged;
      if (!read.at_eol) return item_start::unchanged;  // a slash, or a CR without LF
      finish_separator(read);                          // the first record was blank
    }
  } else {
    if (read.repeat_count > 0) return item_start::repeated;
    if (read.input_complete) return item_start::unchanged;
    if (read.at_eol) {
      finish_separator(read);
    } else {
      eat_spaces(read);
      if (read.at_eol) finish_separator(read);  // only blanks remained before the record end
    }
    read.saved_type = value_kind::none;
    read.repeat_count = 1;
  }
  if (read.outcome != read_status::ok || read.input_complete) return item_start::unchanged;
  return item_start::read_value;
}

// The last step of every item that took a value or a null: one repetition of
// the current value is used up, and with the last one the value is dropped.
void count_down(read_state& read) {
  if (--read.repeat_count <= 0) discard_current_value(read);
}

// A repeated value given to an item: it must be of the item's kind.
bool take_repeated(read_state& read, value_kind kind) {
  if (read.saved_type != value_kind::none && read.saved_type != kind) {
    fail_kind(read, read.saved_type, kind);
  }
  return read.saved_type == kind;
}

void append(read_state& read, int c) { read.saved_string.push_back(static_cast<char>(c)); }

// A run of digits followed by an asterisk, as a repeat count; the digits are
// in saved_string. Fails on zero or above the limit, whatever the length.
void take_repeat_count(read_state& read) {
  const std::string& digits = read.saved_string;
  const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
  const std::size_t significant = digits.size() - first;
  if (significant == 0) fail_item(read, "Zero repeat count in item ", " of list input");
  std::int64_t count = 0;
  if (significant <= 9) {
    for (std::size_t i = first; i < digits.size(); ++i) count = count * 10 + (digits[i] - '0');
  }
  if (significant > 9 || count > repeat_count_limit) {
    fail_item(read, "Repeat count overflow in item ", " of list input");
  }
  read.repeat_count = static_cast<std::int32_t>(count);
  read.saved_string.clear();
}

// The value's terminating separator is given back and the separator consumed.
void end_value(read_state& read, int terminator) {
  push_back(read, terminator);
  eat_separator(read);
}

value_result null_after(read_state& read, int separator) {
  end_value(read, separator);
  return value_result::null_value;
}

// ---- Integers ----

void collect_digits(read_state& read, int& c) {
  c = collect_run(read, c, [](int x) { return is_digit(x); });
}

// The digits of an integer are in saved_string and c ended them. The limit is
// the same for both signs, so -2147483648 is refused.
value_result finish_integer(read_state& read, int c, bool negative) {
  if (c == no_char) return value_result::stopped;
  if (!is_separator(c)) fail_bad_integer(read);
  end_value(read, c);
  const std::string& digits = read.saved_string;
  const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
  std::int64_t magnitude = 0;
  if (digits.size() - first <= 10) {
    for (std::size_t i = first; i < digits.size(); ++i)
      magnitude = magnitude * 10 + (digits[i] - '0');
  }
  if (digits.size() - first > 10 || magnitude > 2147483647) {
    fail_item(read, "Integer overflow while reading item ", "");
  }
  read.saved_integer = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return value_result::value;
}

value_result read_integer_value(read_state& read) {
  int c = next_char(read);
  if (c == no_char) return value_result::stopped;
  if (is_separator(c)) return null_after(read, c);
  read.saved_string.clear();
  if (is_digit(c)) {
    collect_digits(read, c);
    if (c != '*') return finish_integer(read, c, false);
    take_repeat_count(read);
    c = next_char(read);
    if (c == no_char) return value_result::stopped;
    if (is_separator(c)) return null_after(read, c);
  }
  bool negative = false;
  if (is_sign(c)) {
    negative = c == '-';
    c = next_char(read);
    if (c == no_char) return value_result::stopped;
  }
  if (!is_digit(c)) fail_bad_integer(read);
  collect_digits(read, c);
  return finish_integer(read, c, negative);
}

// ---- Doubles ----

// saved_string holds the mantissa digits and point and any exponent as "e",
// sign and digits, without the number's sign.
double to_double(const read_state& read, bool negative, bool has_mantissa_digit) {
  if (!has_mantissa_digit) return negative ? -0.0 : 0.0;
  const std::string& text = read.saved_string;
  double value = 0.0;
  if (!to_double_quickly(text, value)) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
      // Beyond the largest double gives infinity, below half the smallest
      // subnormal zero; strtod gives both, and saved_string ends with a NUL.
      value = std::strtod(text.c_str(), nullptr);
    }
  }
  return negative ? -value : value;
}

bool equal_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// Continues a double form after its sign and any leading digits, which are
// already in saved_string: the rest of the mantissa, then an exponent with a
// letter (E, D in either case) or with a sign alone (1.5+3 is 1.5E+3).
value_result read_mantissa(read_state& read, int c, bool negative, bool has_mantissa_digit) {
  if (is_digit(c)) {
    has_mantissa_digit = true;
    collect_digits(read, c);
  }
  if (c == '.') {
    append(read, c);
    c = next_char(read);
    if (is_digit(c)) {
      has_mantissa_digit = true;
      collect_digits(read, c);
    }
  } else if (!has_mantissa_digit) {
    if (c == no_char) return value_result::stopped;
    fail_bad_real(read);  // a sign with nothing after it, or a letter
  }
  if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || is_sign(c)) {
    append(read, 'e');
    if (!is_sign(c)) c = next_char(read);
    if (is_sign(c)) {
      append(read, c);
      c = next_char(read);
    }
    if (!is_digit(c)) {
      if (c == no_char) return value_result::stopped;
      fail_bad_real(read);
    }
    collect_digits(read, c);
  }
  if (c == no_char) return value_result::stopped;
  if (!is_separator(c)) fail_bad_real(read);
  end_value(read, c);
  read.saved_real = to_double(read, negative, has_mantissa_digit);
  return value_result::value;
}

// Reads a double from its first character c, after any repeat count.
value_result read_real_form(read_state& read, int c) {
  bool negative = false;
  if (is_sign(c)) {
    negative = c == '-';
    c = next_char(read);
    if (c == no_char) return value_result::stopped;
  }
  read.saved_string.clear();
  if (c == 'i' || c == 'I' || c == 'n' || c == 'N') {
    c = collect_run(read, c, [](int x) { return !is_separator(x); });
    if (c == no_char) return value_result::stopped;
    const std::string_view word = read.saved_string;
    if (equal_ignoring_case(word, "inf") || equal_ignoring_case(word, "infinity")) {
      end_value(read, c);
      read.saved_real = negative ? -infinity : infinity;
      return value_result::value;
    }
    if (equal_ignoring_case(word, "nan")) {
      end_value(read, c);
      read.saved_real = std::bit_cast<double>(not_a_number_bits);
      return value_result::value;
    }
    fail_bad_real(read);
  }
  return read_mantissa(read, c, negative, false);
}

value_result read_double_value(read_state& read) {
  int c = next_char(read);
  if (c == no_char) return value_result::stopped;
  if (is_separator(c)) return null_after(read, c);
  if (!is_digit(c)) return read_real_form(read, c);
  // Leading digits: a repeat count when an asterisk follows them, else the
  // start of the mantissa.
  read.saved_string.clear();
  collect_digits(read, c);
  if (c != '*') return read_mantissa(read, c, false, true);
  take_repeat_count(read);
  c = next_char(read);
  if (c == no_char) return value_result::stopped;
  if (is_separator(c)) return null_after(read, c);
  return read_real_form(read, c);
}

// ---- Texts ----

// The character after a closing quote, or after an unquoted value, must be a
// separator or an exclamation mark; it is given back for the next step.
value_result end_text(read_state& read, int c) {
  if (c == no_char) return value_result::stopped;
  if (!is_separator(c) && c != '!') fail_bad_string(read);
  end_value(read, c);
  return value_result::value;
}

value_result read_quoted(read_state& read, int delimiter) {
  for (;;) {
    int c = next_char(read);
    if (c == no_char) return value_result::stopped;
    if (c == delimiter) {
      c = next_char(read);
      if (c != delimiter) return end_text(read, c);
    } else if (c == '\n' || c == '\r') {
      continue;  // a quoted text runs on over record ends, which add nothing
    }
    append(read, c);
  }
}

value_result read_unquoted(read_state& read, int c) {
  c = collect_run(read, c, [](int x) { return !is_separator(x); });
  return end_text(read, c);
}

value_result read_text_value(read_state& read) {
  int c = next_char(read);
  if (c == no_char) return value_result::stopped;
  if (is_separator(c)) return null_after(read, c);
  read.saved_string.clear();
  if (is_quote(c)) return read_quoted(read, c);
  if (!is_digit(c)) return read_unquoted(read, c);
  collect_digits(read, c);
  if (c != '*') return read_unquoted(read, c);  // digits alone, or the start of a word
  take_repeat_count(read);
  c = next_char(read);
  if (c == no_char) return value_result::stopped;
  if (is_separator(c)) return null_after(read, c);
  if (is_quote(c)) return read_quoted(read, c);
  return read_unquoted(read, c);
}

// Runs one item operation: start, read a value of the kind, store, count down.
template <typename Store>
void read_item(read_state& read, value_kind kind, value_result (*read_value)(read_state&),
               Store store) {
  switch (start_item(read)) {
    case item_start::unchanged:
      return;
    case item_start::repeated:
      if (take_repeated(read, kind)) store();
      count_down(read);
      return;
    case item_start::read_value:
      break;
  }
  value_result result;
  try {
    result = read_value(read);
  } catch (const std::bad_alloc&) {
    runtime::report_failure(read.statement, read.unit, runtime::describe_error(ENOMEM));
  }
  if (result == value_result::stopped) return;
  if (result == value_result::value) {
    read.saved_type = kind;
    store();
  }
  count_down(read);
}

}  // namespace

void begin_read(read_state& read, runtime::unit_number unit, std::int32_t statement,
                bool end_handled) {
  read.input = &runtime::begin_input(unit, statement);
  read.unit = unit;
  read.statement = statement;
  read.end_handled = end_handled;
  read.outcome = read_status::ok;
  read.item_count = 0;
  read.first_item = true;
  read.input_complete = false;
  read.at_eol = false;
  read.comma_flag = false;
  read.last_char = no_char;
  read.pushed_back = false;
  read.repeat_count = 0;
  read.saved_type = value_kind::none;
  read.saved_string.clear();
  if (read.saved_string.capacity() < saved_string_initial_room) {
    try {
      read.saved_string.reserve(saved_string_initial_room);
    } catch (const std::bad_alloc&) {
      runtime::report_os_error("Memory allocation failed");
    }
  }
  start_quick_path(read);
}

void read_text_carefully(read_state& read, std::span<char> destination) {
  read_item(read, value_kind::text, read_text_value,
            [&] { store_text(destination, read.saved_string); });
}

void read_integer_carefully(read_state& read, std::int32_t& destination) {
  read_item(read, value_kind::integer, read_integer_value,
            [&] { destination = read.saved_integer; });
}

void read_double_carefully(read_state& read, double& destination) {
  read_item(read, value_kind::real, read_double_value, [&] { destination = read.saved_real; });
}

void read_ignored_double_carefully(read_state& read) {
  double ignored;
  read_item(read, value_kind::real, read_double_value, [&] { ignored = read.saved_real; });
}

read_status end_read(read_state& read) {
  settle_quick_path(read);
  if (read.outcome == read_status::end_of_file) return read_status::end_of_file;
  read.repeat_count = 0;
  discard_current_value(read);
  if (read.at_eol) {
    // The read ended at a record end; a character given back after it is
    // dropped, and the next read starts after it.
    if (read.pushed_back && read.last_char == no_char) ++read.input->next;
    read.last_char = no_char;
  } else {
    // Skip the rest of the record. Running into the end of a last record
    // that has no LF ends that record: the read is complete, and the next
    // read on the unit meets the end of the file.
    int c = read.last_char;
    read.last_char = no_char;
    while (c != '\n') {
      c = runtime::next_byte(*read.input);
      if (c == no_char) {
        if (runtime::end_state(*read.input) == runtime::NO_ENDFILE) {
          runtime::set_end_state(*read.input, runtime::AT_ENDFILE);
        }
        break;
      }
    }
  }
  return read_status::ok;
}

}  // namespace records
