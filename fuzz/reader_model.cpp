#include "reader_model.hpp"

#include <bit>
#include <cstdlib>
#include <limits>

namespace fuzz::model {

namespace {

bool is_separator(int c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == ';' || c == '\r' || c == '\n';
}
bool is_blank(int c) { return c == ' ' || c == '\t'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_sign(int c) { return c == '+' || c == '-'; }
bool is_quote(int c) { return c == '\'' || c == '"'; }

const char* kind_word(int k) {
  switch (k) {
    case 1:
      return "INTEGER";
    case 2:
      return "REAL";
    case 3:
      return "CHARACTER";
  }
  return "";
}

std::string lower(std::string_view word) {
  std::string out(word);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

reader::reader(std::string_view file, std::size_t start, bool end_read_meets_end_of_file)
    : file_(file),
      position_(start),
      // An empty file starts at AT_ENDFILE; either start gives the same results.
      endfile_(file.empty() ? AT_ENDFILE : NO_ENDFILE),
      end_read_meets_end_of_file_(end_read_meets_end_of_file) {}

// ---- Characters ----

int reader::next_char() {
  int c;
  if (last_char_ >= 0) {
    c = last_char_;
    last_char_ = -1;
  } else if (position_ < file_.size()) {
    c = static_cast<unsigned char>(file_[position_++]);
  } else if (endfile_ != NO_ENDFILE) {
    meet_end_of_file();
  } else {
    endfile_ = AT_ENDFILE;
    c = '\n';
  }
  at_eol_ = c == '\n' || c == '\r';
  return c;
}

void reader::push_back(int c) { last_char_ = c; }

void reader::meet_end_of_file() {
  outcome_ = read_status::end_of_file;
  endfile_ = AFTER_ENDFILE;
  if (!end_handled_) throw model_failure{"End of file"};
  throw end_of_file_met{};
}

int reader::eat_spaces() {
  int c;
  do {
    c = next_char();
  } while (is_blank(c));
  push_back(c);
  return c;
}

void reader::eat_separator() {
  eat_spaces();
  comma_flag_ = false;
  const int c = next_char();
  if (c == ',' || c == ';') {
    comma_flag_ = true;
    eat_spaces();
  } else if (c == '/') {
    input_complete_ = true;
  } else if (c == '\r') {
    const int after = next_char();
    if (after != '\n') push_back(after);
  } else if (c == '\n') {
    // the record end is consumed
  } else {
    push_back(c);
  }
}

void reader::finish_separator() {
  for (;;) {
    eat_spaces();
    const int c = next_char();
    if (c == '\n' || c == '\r') continue;
    if (c == ',') {
      if (comma_flag_) {
        push_back(c);
        return;
      }
      const int after = eat_spaces();
      if (after == '\n' || after == '\r') continue;
      return;
    }
    if (c == '/') {
      input_complete_ = true;
      return;
    }
    push_back(c);
    return;
  }
}

// ---- Failures ----

void reader::fail_item(std::string_view before, std::string_view after) const {
  throw model_failure{std::string(before) + std::to_string(item_count_) + std::string(after)};
}

void reader::take_repeat_count(const std::string& digits) {
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) fail_item("Zero repeat count in item ", " of list input");
  const std::string significant = digits.substr(first);
  if (significant.size() > 9 || std::stol(significant) > 200000000) {
    fail_item("Repeat count overflow in item ", " of list input");
  }
  repeat_count_ = static_cast<std::int32_t>(std::stol(significant));
}

// ---- Reads and items ----

void reader::begin_read(bool end_handled) {
  end_handled_ = end_handled;
  outcome_ = read_status::ok;
  item_count_ = 0;
  first_item_ = true;
  input_complete_ = false;
  at_eol_ = false;
  comma_flag_ = false;
  last_char_ = -1;
  repeat_count_ = 0;
  saved_type_ = kind::none;
  saved_ = value{};
}

template <typename Store>
void reader::item(kind k, Store store) {
  // Once the read has met the end of the file, its items transfer nothing.
  if (outcome_ != read_status::ok) return;
  try {
    ++item_count_;
    if (first_item_) {
      // The read's first item: skip blanks; a separator here is a null value,
      // unless it is a record end, which is passed like any other.
      first_item_ = false;
      input_complete_ = false;
      at_eol_ = false;
      repeat_count_ = 1;
      const int c = eat_spaces();
      if (is_separator(c)) {
        eat_separator();
        repeat_count_ = 0;
        if (comma_flag_) return;  // a null value
        if (!at_eol_) return;     // a slash, or a CR without LF: a null value
        finish_separator();
      }
    } else {
      // A later item: it takes the current repeated value while repetitions
      // remain; otherwise the separator before its value is finished.
      if (repeat_count_ > 0) {
        if (saved_type_ != kind::none) {
          if (saved_type_ != k) {
            throw model_failure{std::string("Read type ") +
                                kind_word(static_cast<int>(saved_type_)) + " where " +
                                kind_word(static_cast<int>(k)) + " was expected for item " +
                                std::to_string(item_count_)};
          }
          store(saved_);
        }
        if (--repeat_count_ <= 0) saved_type_ = kind::none;
        return;
      }
      if (input_complete_) return;
      if (at_eol_) {
        finish_separator();
      } else {
        eat_spaces();
        if (at_eol_) finish_separator();
      }
      saved_type_ = kind::none;
      repeat_count_ = 1;
    }
    // A slash ended the read's input: this item and the rest keep their values.
    if (input_complete_) return;
    const value v = read_value(k);
    // Store the value, unless it was null, then use up one repetition of it.
    if (!v.null) {
      saved_type_ = k;
      saved_ = v;
      store(v);
    }
    if (--repeat_count_ <= 0) saved_type_ = kind::none;
  } catch (const end_of_file_met&) {
    // The operation stops and stores nothing.
  }
}

reader::value reader::read_value(kind k) {
  switch (k) {
    case kind::integer:
      return read_integer_value();
    case kind::real:
      return read_double_value();
    case kind::text:
      return read_text_value();
    case kind::none:
      break;
  }
  return {};
}

reader::value reader::null_after(int separator) {
  push_back(separator);
  eat_separator();
  return {};
}

// Texts: a null, a quoted text, or an unquoted one, after an optional
// repeat count and asterisk.
reader::value reader::read_text_value() {
  int c = next_char();
  if (is_separator(c)) return null_after(c);
  if (is_quote(c)) return read_quoted(c);
  if (!is_digit(c)) return read_unquoted("", c);
  std::string digits;
  while (is_digit(c)) {
    digits += static_cast<char>(c);
    c = next_char();
  }
  if (is_separator(c)) return end_text(digits, c);
  if (c != '*') return read_unquoted(digits, c);
  take_repeat_count(digits);
  const int d = next_char();
  if (is_separator(d)) return null_after(d);
  if (is_quote(d)) return read_quoted(d);
  return read_unquoted("", d);
}

reader::value reader::read_unquoted(std::string characters, int c) {
  while (!is_separator(c)) {
    characters += static_cast<char>(c);
    c = next_char();
  }
  return end_text(std::move(characters), c);
}

reader::value reader::read_quoted(int delimiter) {
  std::string characters;
  for (;;) {
    const int c = next_char();
    if (c == delimiter) {
      const int after = next_char();
      if (after != delimiter) return end_text(std::move(characters), after);
      characters += static_cast<char>(delimiter);
    } else if (c != '\r' && c != '\n') {
      characters += static_cast<char>(c);
    }
  }
}

reader::value reader::end_text(std::string characters, int c) {
  if (!is_separator(c) && c != '!') fail_item("Invalid string input in item ", "");
  push_back(c);
  eat_separator();
  value v;
  v.null = false;
  v.characters = std::move(characters);
  return v;
}

// Integers: an optional repeat count and asterisk, an optional sign, the
// digits, then a separator; the value must fit a signed 32-bit integer.
reader::value reader::read_integer_value() {
  auto bad = [this] { fail_item("Bad integer for item ", " in list input"); };
  int c = next_char();
  if (is_separator(c)) return null_after(c);
  bool negative = false;
  std::string digits;
  if (is_sign(c)) {
    negative = c == '-';
    c = next_char();
    if (!is_digit(c)) bad();
  } else if (is_digit(c)) {
    while (is_digit(c)) {
      digits += static_cast<char>(c);
      c = next_char();
    }
    if (c == '*') {
      take_repeat_count(digits);
      digits.clear();
      const int d = next_char();
      if (is_separator(d)) return null_after(d);
      if (is_sign(d)) {
        negative = d == '-';
        c = next_char();
        if (!is_digit(c)) bad();
      } else {
        if (!is_digit(d)) bad();
        c = d;
      }
    } else if (!is_separator(c)) {
      bad();
    }
  } else {
    bad();
  }
  // The digits after the sign.
  while (is_digit(c)) {
    digits += static_cast<char>(c);
    c = next_char();
  }
  if (!is_separator(c)) bad();
  // The separator after the digits is consumed; then the range is checked.
  push_back(c);
  eat_separator();
  const std::size_t first = digits.find_first_not_of('0');
  const std::string significant = first == std::string::npos ? "0" : digits.substr(first);
  if (significant.size() > 10 || std::stoll(significant) > 2147483647) {
    fail_item("Integer overflow while reading item ", "");
  }
  const std::int64_t magnitude = std::stoll(significant);
  value v;
  v.null = false;
  v.integer = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return v;
}

// Doubles: a null, or after an optional repeat count and asterisk, a number
// (sign, mantissa, optional exponent) or INF, INFINITY or NAN.
reader::value reader::read_double_value() {
  int c = next_char();
  if (is_separator(c)) return null_after(c);
  if (!is_digit(c)) return read_real_form(c);
  std::string digits;
  while (is_digit(c)) {
    digits += static_cast<char>(c);
    c = next_char();
  }
  if (c != '*') return read_mantissa(digits, c, false);
  take_repeat_count(digits);
  c = next_char();
  if (is_separator(c)) return null_after(c);
  return read_real_form(c);
}

// A sign, a mantissa, INF, INFINITY or NAN, from c on.
reader::value reader::read_real_form(int c) {
  bool negative = false;
  if (is_sign(c)) {
    negative = c == '-';
    c = next_char();
  }
  if (is_digit(c) || c == '.') return read_mantissa("", c, negative);
  std::string word;
  while (!is_separator(c)) {
    word += static_cast<char>(c);
    c = next_char();
  }
  const std::string w = lower(word);
  value v;
  v.null = false;
  if (w == "inf" || w == "infinity") {
    v.real = negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
  } else if (w == "nan") {
    v.real = std::bit_cast<double>(std::uint64_t{0xFFF8000000000000});
  } else {
    fail_item("Bad real number in item ", " of list input");
  }
  push_back(c);
  eat_separator();
  return v;
}

// The mantissa from c on (its leading digits, if any, already in `digits`),
// then an optional exponent; the form must end at a separator.
reader::value reader::read_mantissa(std::string digits, int c, bool negative) {
  auto bad = [this] { fail_item("Bad real number in item ", " of list input"); };
  while (is_digit(c)) {
    digits += static_cast<char>(c);
    c = next_char();
  }
  std::string decimals;
  bool point = false;
  if (c == '.') {
    point = true;
    c = next_char();
    while (is_digit(c)) {
      decimals += static_cast<char>(c);
      c = next_char();
    }
  }
  if (digits.empty() && !point) bad();  // nothing of a mantissa
  std::string exponent;
  if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || is_sign(c)) {
    if (!is_sign(c)) c = next_char();
    if (is_sign(c)) {
      exponent += static_cast<char>(c);
      c = next_char();
    }
    if (!is_digit(c)) bad();
    while (is_digit(c)) {
      exponent += static_cast<char>(c);
      c = next_char();
    }
  }
  if (!is_separator(c)) bad();
  push_back(c);
  eat_separator();
  value v;
  v.null = false;
  if (digits.empty() && decimals.empty()) {
    v.real = negative ? -0.0 : 0.0;
  } else {
    // The C library's conversion is correctly rounded, ties to even, with
    // gradual underflow, and gives infinity and zero beyond the range.
    const std::string number = std::string(negative ? "-" : "") + (digits.empty() ? "0" : digits) +
                               "." + decimals + "e" + (exponent.empty() ? "0" : exponent);
    v.real = std::strtod(number.c_str(), nullptr);
  }
  return v;
}

void reader::read_text(text* destination) {
  item(kind::text, [destination](const value& v) {
    if (destination == nullptr) return;
    destination->fill(' ');
    v.characters.copy(destination->data(), text_length);
  });
}

void reader::read_integer(std::int32_t* destination) {
  item(kind::integer, [destination](const value& v) {
    if (destination != nullptr) *destination = v.integer;
  });
}

void reader::read_double(double* destination) {
  item(kind::real, [destination](const value& v) {
    if (destination != nullptr) *destination = v.real;
  });
}

read_status reader::end_read() {
  // A read that met the end of the file reports it.
  if (outcome_ == read_status::end_of_file) return read_status::end_of_file;
  // A repeated value does not reach the next read.
  repeat_count_ = 0;
  saved_type_ = kind::none;
  // A read that ended at a record end is done; otherwise the rest of its
  // last record is skipped.
  if (at_eol_) return read_status::ok;
  try {
    if (end_read_meets_end_of_file_) {
      while (next_char() != '\n') {
      }
      if (endfile_ != NO_ENDFILE) meet_end_of_file();
    } else {
      // The program's choice: running out of bytes ends the record, and the
      // next read meets the end of the file.
      int c = last_char_;
      last_char_ = -1;
      while (c != '\n') {
        if (position_ >= file_.size()) {
          if (endfile_ == NO_ENDFILE) endfile_ = AT_ENDFILE;
          break;
        }
        c = static_cast<unsigned char>(file_[position_++]);
      }
    }
  } catch (const end_of_file_met&) {
    return read_status::end_of_file;
  }
  return read_status::ok;
}

}  // namespace fuzz::model
