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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/failure.hpp"

namespace records {

namespace {

constexpr int no_char = -1;  // end of file met, or an empty pushback slot
constexpr std::int32_t repeat_count_limit = 200000000;
constexpr std::size_t saved_string_initial_room = 64;
constexpr std::uint64_t not_a_number_bits = 0xFFF8000000000000;
constexpr double infinity = std::numeric_limits<double>::infinity();

constexpr std::array<bool, 256> separator_table = [] {
  std::array<bool, 256> table{};
  for (char c : {' ', '\t', ',', '/', ';', '\r', '\n'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

inline bool is_separator(int c) { return c >= 0 && separator_table[static_cast<unsigned>(c)]; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_blank(int c) { return c == ' ' || c == '\t'; }
inline bool is_sign(int c) { return c == '+' || c == '-'; }
inline bool is_quote(int c) { return c == '\'' || c == '"'; }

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
    case value_kind::integer: return "INTEGER";
    case value_kind::real: return "REAL";
    case value_kind::text: return "CHARACTER";
    case value_kind::none: break;
  }
  return "";
}

[[noreturn]] void fail_kind(const read_state& read, value_kind given, value_kind expected) {
  std::string middle;
  try {
    middle.append("Read type ").append(kind_word(given)).append(" where ").append(kind_word(expected));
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
  read.conn->endfile = runtime::AFTER_ENDFILE;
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
  const int c = runtime::refill_input(*read.conn);
  if (c != no_char) return c;
  if (read.conn->endfile != runtime::NO_ENDFILE) {
    meet_end_of_file(read);
    return no_char;
  }
  read.conn->endfile = runtime::AT_ENDFILE;
  return '\n';
}

// Takes one character.
inline int next_char(read_state& read) {
  runtime::connection& conn = *read.conn;
  int c;
  if (conn.input_next < conn.input_end) {
    c = static_cast<unsigned char>(conn.input[conn.input_next++]);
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
  if (read.conn->input_exhausted) {
    read.last_char = c;
  } else {
    --read.conn->input_next;
  }
  read.pushed_back = true;
}

// Appends to saved_string the run of characters that satisfy the test,
// starting with c (already taken), and returns the character that ended the
// run, taken. Runs are copied from the buffer in one piece.
template <typename Test>
int collect_run(read_state& read, int c, Test test) {
  runtime::connection& conn = *read.conn;
  while (c != no_char && test(c)) {
    read.saved_string.push_back(static_cast<char>(c));
    const char* first = conn.input.data() + conn.input_next;
    const char* last = conn.input.data() + conn.input_end;
    const char* end = first;
    while (end < last && test(static_cast<unsigned char>(*end))) ++end;
    read.saved_string.append(first, end);
    conn.input_next += static_cast<std::size_t>(end - first);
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
      finish_separator(read);  // the first record was blank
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

// Step 7 of an item: count down the repetitions of the current value.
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
    for (std::size_t i = first; i < digits.size(); ++i) magnitude = magnitude * 10 + (digits[i] - '0');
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

constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The usual numbers of buoy files, such as 1008.3 or -999, converted without
// the general algorithm: when the significant digits make an integer below
// 2^53 and the power of ten is at most 10^22, both are exact doubles and one
// multiplication or division rounds correctly. Returns false otherwise.
bool to_double_quickly(std::string_view text, double& value) {
  std::uint64_t mantissa = 0;
  int significant_digits = 0;
  int exponent = 0;
  std::size_t i = 0;
  const auto take_digit = [&](char d) {
    if (mantissa == 0 && d == '0') return true;  // leading zeros add nothing
    if (++significant_digits > 19) return false;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(d - '0');
    return true;
  };
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (!take_digit(text[i])) return false;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      if (!take_digit(text[i])) return false;
      --exponent;
    }
  }
  if (i < text.size() && text[i] == 'e') {
    ++i;
    const bool negative_exponent = text[i] == '-';
    if (is_sign(text[i])) ++i;
    int written = 0;
    for (; i < text.size(); ++i) {
      if (written > 9999) return false;
      written = written * 10 + (text[i] - '0');
    }
    exponent += negative_exponent ? -written : written;
  }
  if (mantissa == 0) {
    value = 0.0;
    return true;
  }
  if (mantissa > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
  const auto m = static_cast<double>(mantissa);
  value = exponent < 0 ? m / exact_powers_of_ten[-exponent] : m * exact_powers_of_ten[exponent];
  return true;
}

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

void store_text(std::span<char> destination, std::string_view value) {
  const std::size_t n = std::min(destination.size(), value.size());
  std::copy_n(value.data(), n, destination.data());
  std::fill(destination.begin() + static_cast<std::ptrdiff_t>(n), destination.end(), ' ');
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

// ---- The quick path ----
//
// Most items of a buoy file are a plain value between blanks: "1008.3 ".
// For such an item the quick path scans the buffer once and sets the read's
// state to exactly what the character-by-character steps would leave. It
// handles only the plain case: a first item, or a later item with no
// repetition pending; the value, the blanks after it and the next value's
// first character or the record's LF wholly in the buffer. In any other case
// it takes nothing, and the careful path runs from the same state.


// Which of the 64 characters at p are blanks (blank, tab) and which are
// separators, one bit each, the first character in bit 0.
struct window_bits {
  std::uint64_t blank;
  std::uint64_t separator;
};

constexpr std::size_t window_width = 64;
constexpr std::size_t window_lookahead = 24;  // reuse a window while this many characters remain

[[gnu::always_inline]] inline window_bits classify_window(const char* p) {
  window_bits bits{0, 0};
#if defined(__SSE2__)
  for (std::size_t quarter = 0; quarter < window_width / 16; ++quarter) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * quarter));
    const __m128i blanks =
        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\t')));
    const __m128i others = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(',')), _mm_cmpeq_epi8(c, _mm_set1_epi8('/'))),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(';')),
                                  _mm_cmpeq_epi8(c, _mm_set1_epi8('\r'))),
                     _mm_cmpeq_epi8(c, _mm_set1_epi8('\n'))));
    const std::size_t shift = 16 * quarter;
    bits.blank |= static_cast<std::uint64_t>(_mm_movemask_epi8(blanks)) << shift;
    bits.separator |=
        static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_or_si128(blanks, others))) << shift;
  }
#else
  for (std::size_t i = 0; i < window_width; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    bits.blank |= std::uint64_t{is_blank(c)} << i;
    bits.separator |= std::uint64_t{is_separator(c)} << i;
  }
#endif
  return bits;
}

// Bits 0 to n of a word (n below 64), and the bits above n.
inline std::uint64_t through(std::uint64_t n) { return n == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << n) - 1; }
inline std::uint64_t above(std::uint64_t n) { return ~through(n); }

// The window of classified characters at the current position, reused while
// enough of it lies ahead; `inside` marks the characters that are in the
// buffer.
[[gnu::always_inline]] inline window_bits current_window(read_state& read, std::uint64_t& inside) {
  const runtime::connection& conn = *read.conn;
  const std::size_t from = conn.input_next;
  if (read.window_fill != conn.input_fills || from < read.window_at ||
      from - read.window_at > window_width - window_lookahead) {
    const window_bits bits = classify_window(conn.input.data() + from);
    read.window_at = from;
    read.window_fill = conn.input_fills;
    read.window_blank = bits.blank;
    read.window_separator = bits.separator;
  }
  const std::size_t offset = from - read.window_at;
  const std::size_t available = std::min(conn.input_end - from, window_width - offset);
  inside = available >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << available) - 1;
  return {read.window_blank >> offset, read.window_separator >> offset};
}

// Finds the item's value and the separator after it within the classified
// window, or returns false when the case is not plain or does not fit.
[[gnu::always_inline]] inline bool find_quick_item(read_state& read, quick_item& item) {
  if (!quick_path_enabled) return false;
  if (read.outcome != read_status::ok || read.last_char != no_char) return false;
  if (!read.first_item && (read.repeat_count > 0 || read.input_complete || read.at_eol)) {
    return false;
  }
  runtime::connection& conn = *read.conn;
  const std::size_t from = conn.input_next;
  if (conn.input_end == from) return false;
  const char* const p = conn.input.data() + from;
  std::uint64_t inside;
  const window_bits bits = current_window(read, inside);  // may look past the end: see inside
  const std::uint64_t filled = ~bits.blank & inside;  // characters that are not blanks
  if (filled == 0) return false;
  const auto first = static_cast<std::uint64_t>(__builtin_ctzll(filled));
  if ((bits.separator >> first) & 1) return false;  // a separator where a value could start
  const std::uint64_t ends = bits.separator & inside & above(first);
  if (ends == 0) return false;  // the value runs past the window
  const auto last = static_cast<std::uint64_t>(__builtin_ctzll(ends));
  std::uint64_t next = last;
  if (p[last] != '\n') {
    if (!((bits.blank >> last) & 1)) return false;
    const std::uint64_t rest = filled & above(last);
    if (rest == 0) return false;
    next = static_cast<std::uint64_t>(__builtin_ctzll(rest));
  }
  item.ends_record = p[next] == '\n';
  if (item.ends_record) {
    ++next;
  } else if ((bits.separator >> next) & 1) {
    return false;  // a comma, semicolon, slash or CR: the careful path
  }
  item.first = p + first;
  item.last = p + last;
  item.resume = from + next;
  return true;
}

// The state after a quick item: its separator consumed up to the next
// value's first character, which is given back, or through the LF; its value
// discarded.
void settle_quick_item(read_state& read, const quick_item& item, std::int32_t item_count) {
  read.item_count = item_count;
  read.first_item = false;
  read.input_complete = false;
  read.conn->input_next = item.resume;
  read.at_eol = item.ends_record;
  read.pushed_back = !item.ends_record;
  read.comma_flag = false;
  read.repeat_count = 0;
  read.saved_type = value_kind::none;
}

// ---- Whole records at once ----
//
// At the first item of a read, a record of plain values (blanks between
// them, no comma, semicolon, slash or CR, its LF in the buffer) is split
// into its values in one pass over bit maps of its characters. The items of
// the read then take the values in turn and the read's state is brought up
// to date only when the careful path or end_read needs it (settle_batch).

constexpr std::size_t batch_span = 256;  // longest record split at once, LF included

bool build_batch(read_state& read) {
  runtime::connection& conn = *read.conn;
  const std::size_t from = conn.input_next;
  const std::size_t available = std::min(conn.input_end - from, batch_span);
  if (available == 0) return false;
  const char* const p = conn.input.data() + from;
  const void* lf = std::memchr(p, '\n', available);
  if (lf == nullptr) return false;
  const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - p) + 1;
  const std::size_t words = (length + 63) / 64;
  std::uint64_t filled[batch_span / 64];
  for (std::size_t w = 0; w < words; ++w) {
    const window_bits bits = classify_window(p + 64 * w);  // reads within the buffer's padding
    const std::size_t remaining = length - 64 * w;
    const std::uint64_t inside = remaining >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << remaining) - 1;
    std::uint64_t others = bits.separator & ~bits.blank & inside;
    if (remaining <= 64) others &= ~(std::uint64_t{1} << (remaining - 1));  // the LF
    if (others != 0) return false;  // a comma, semicolon, slash or CR: not plain
    filled[w] = ~bits.separator & inside;
  }
  // Values start where a filled character follows a separator, and end
  // (exclusive) where a separator follows a filled character.
  std::size_t starts[batch_capacity + 1];
  std::size_t ends[batch_capacity + 1];
  std::size_t start_count = 0;
  std::size_t end_count = 0;
  std::uint64_t carry = 0;
  for (std::size_t w = 0; w < words && end_count <= batch_capacity; ++w) {
    const std::uint64_t previous = (filled[w] << 1) | carry;
    carry = filled[w] >> 63;
    std::uint64_t start_bits = filled[w] & ~previous;
    std::uint64_t end_bits = ~filled[w] & previous;
    while (start_bits != 0 && start_count <= batch_capacity) {
      starts[start_count++] = 64 * w + static_cast<std::size_t>(__builtin_ctzll(start_bits));
      start_bits &= start_bits - 1;
    }
    while (end_bits != 0 && end_count <= batch_capacity) {
      ends[end_count++] = 64 * w + static_cast<std::size_t>(__builtin_ctzll(end_bits));
      end_bits &= end_bits - 1;
    }
  }
  const std::size_t count = std::min(std::min(start_count, end_count), batch_capacity);
  if (count == 0) return false;
  for (std::size_t k = 0; k < count; ++k) {
    quick_item& item = read.batch[k];
    item.first = p + starts[k];
    item.last = p + ends[k];
    item.ends_record = k + 1 == start_count;
    item.resume = from + (item.ends_record ? length : starts[k + 1]);
  }
  read.batch_count = static_cast<std::uint32_t>(count);
  read.batch_next = 0;
  read.batch_items_before = read.item_count;
  return true;
}

// Brings the read's state up to date with the values the batch has given,
// and ends the batch.
void settle_batch(read_state& read) {
  if (read.batch_count == 0) return;
  if (read.batch_next > 0) {
    settle_quick_item(read, read.batch[read.batch_next - 1],
                      read.batch_items_before + static_cast<std::int32_t>(read.batch_next));
  }
  read.batch_count = read.batch_next = 0;
}

// The next plain value for an item, from the batch or found alone; false
// when the item needs the careful path. Taking it is a separate step
// (take_quick_item), once the value suits the item.
[[gnu::always_inline]] inline bool next_quick_item(read_state& read, quick_item& item) {
  if (read.batch_next < read.batch_count) {
    item = read.batch[read.batch_next];
    return true;
  }
  settle_batch(read);
  if (read.first_item && quick_path_enabled && read.outcome == read_status::ok &&
      read.last_char == no_char && build_batch(read)) {
    item = read.batch[0];
    return true;
  }
  return find_quick_item(read, item);
}

[[gnu::always_inline]] inline void take_quick_item(read_state& read, const quick_item& item) {
  if (read.batch_count != 0) {
    ++read.batch_next;
  } else {
    settle_quick_item(read, item, read.item_count + 1);
  }
}

// ---- Plain values ----

bool plain_integer(const char* p, const char* last, std::int32_t& value) {
  const bool negative = *p == '-';
  if (is_sign(*p)) ++p;
  if (p == last || last - p > 10) return false;
  std::uint64_t magnitude = 0;
  for (; p < last; ++p) {
    if (!is_digit(*p)) return false;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  if (magnitude > 2147483647) return false;
  const auto positive = static_cast<std::int32_t>(magnitude);
  value = negative ? -positive : positive;
  return true;
}

// Plain decimals of at most 19 digits, without exponent: exact when the
// digits make an integer below 2^53 and there are at most 22 decimals.
bool plain_double(const char* p, const char* last, double& value) {
  const bool negative = *p == '-';
  if (is_sign(*p)) ++p;
  std::uint64_t mantissa = 0;
  std::ptrdiff_t digits = 0;
  std::ptrdiff_t decimals = -1;  // none until the decimal point
  for (; p < last; ++p) {
    if (is_digit(*p)) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
      ++digits;
      if (decimals >= 0) ++decimals;
    } else if (*p == '.' && decimals < 0) {
      decimals = 0;
    } else {
      return false;  // exponents, words, repeat counts: the careful path
    }
  }
  if (digits == 0 || digits > 19 || mantissa > (std::uint64_t{1} << 53)) return false;
  const double magnitude =
      static_cast<double>(mantissa) / exact_powers_of_ten[decimals < 0 ? 0 : decimals];
  value = negative ? -magnitude : magnitude;
  return true;
}

// Whether up to 8 characters are digits with at most one decimal point among
// them and at least one digit: checked on all of them at once, a byte per
// lane of a 64-bit word. Lanes past the length are not looked at.
bool plain_decimal_lanes(const char* first, std::size_t length) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7F;
  constexpr std::uint64_t high = 0x8080808080808080;
  std::uint64_t word;
  std::memcpy(&word, first, sizeof word);
  const std::uint64_t lanes = length == 8 ? high : high & ((std::uint64_t{1} << (8 * length)) - 1);
  const std::uint64_t offset = word ^ (ones * '0');  // digits become 0 to 9
  // High bit set where the lane is not below 10, or had its own high bit set.
  const std::uint64_t not_digit = (((offset & low7) + ones * (128 - 10)) | offset) & high;
  const std::uint64_t point_lanes = offset ^ (ones * ('.' ^ '0'));
  const std::uint64_t not_point = (((point_lanes & low7) + low7) | point_lanes) & high;
  const std::uint64_t points = ~not_point & lanes;
  return (not_digit & not_point & lanes) == 0 && (points & (points - 1)) == 0 &&
         (not_digit & lanes) != lanes;
}

// A value nobody uses is checked like a double but not converted: its
// characters are digits with at most one point, after an optional sign.
bool plain_ignored_double(const char* p, const char* last) {
  if (is_sign(*p)) ++p;
  const auto length = static_cast<std::size_t>(last - p);
  return length > 0 && length <= 8 && plain_decimal_lanes(p, length);
}

// An unquoted text that is not a repeat count.
bool plain_text(const char* first, const char* last) {
  if (is_quote(*first)) return false;
  const char* p = first;
  while (p < last && is_digit(*p)) ++p;
  return p == first || p == last || *p != '*';
}

bool read_integer_quickly(read_state& read, std::int32_t& destination) {
  quick_item item;
  std::int32_t value;
  if (!next_quick_item(read, item) || !plain_integer(item.first, item.last, value)) return false;
  take_quick_item(read, item);
  destination = value;
  return true;
}

bool read_double_quickly(read_state& read, double& destination) {
  quick_item item;
  double value;
  if (!next_quick_item(read, item) || !plain_double(item.first, item.last, value)) return false;
  take_quick_item(read, item);
  destination = value;
  return true;
}

bool read_ignored_double_quickly(read_state& read) {
  quick_item item;
  if (!next_quick_item(read, item) || !plain_ignored_double(item.first, item.last)) return false;
  take_quick_item(read, item);
  return true;
}

bool read_text_quickly(read_state& read, std::span<char> destination) {
  quick_item item;
  if (!next_quick_item(read, item) || !plain_text(item.first, item.last)) return false;
  take_quick_item(read, item);
  store_text(destination, std::string_view(item.first, static_cast<std::size_t>(item.last - item.first)));
  return true;
}

}  // namespace

bool quick_path_enabled = true;

void begin_read(read_state& read, runtime::unit_number unit, std::int32_t statement,
                bool end_handled) {
  read.conn = &runtime::begin_transfer(unit, statement, runtime::transfer::read);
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
  read.window_fill = 0;
  read.batch_count = read.batch_next = 0;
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
}

void read_text(read_state& read, std::span<char> destination) {
  if (read_text_quickly(read, destination)) return;
  settle_batch(read);
  read_item(read, value_kind::text, read_text_value,
            [&] { store_text(destination, read.saved_string); });
}

void read_integer(read_state& read, std::int32_t& destination) {
  if (read_integer_quickly(read, destination)) return;
  settle_batch(read);
  read_item(read, value_kind::integer, read_integer_value,
            [&] { destination = read.saved_integer; });
}

void read_double(read_state& read, double& destination) {
  if (read_double_quickly(read, destination)) return;
  settle_batch(read);
  read_item(read, value_kind::real, read_double_value, [&] { destination = read.saved_real; });
}

void read_ignored_double(read_state& read) {
  if (read_ignored_double_quickly(read)) return;
  settle_batch(read);
  double ignored;
  read_item(read, value_kind::real, read_double_value, [&] { ignored = read.saved_real; });
}

read_status end_read(read_state& read) {
  settle_batch(read);
  if (read.outcome == read_status::end_of_file) return read_status::end_of_file;
  read.repeat_count = 0;
  discard_current_value(read);
  if (read.at_eol) {
    // The read ended at a record end; a character given back after it is
    // dropped, and the next read starts after it.
    if (read.pushed_back && read.last_char == no_char) ++read.conn->input_next;
    read.last_char = no_char;
  } else {
    // Skip the rest of the record. Running into the end of a last record
    // that has no LF ends that record: the read is complete, and the next
    // read on the unit meets the end of the file.
    int c = read.last_char;
    read.last_char = no_char;
    while (c != '\n') {
      c = runtime::next_byte(*read.conn);
      if (c == no_char) {
        if (read.conn->endfile == runtime::NO_ENDFILE) read.conn->endfile = runtime::AT_ENDFILE;
        break;
      }
    }
  }
  return read_status::ok;
}

}  // namespace records
