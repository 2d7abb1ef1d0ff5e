// report/json_writer.cpp
#include "report/json_writer.hpp"

#include <charconv>
#include <cmath>

namespace report {

namespace {

// The length of the UTF-8 sequence at the start of `s`, or 0 when it is not
// a well-formed one (overlong forms, surrogates and values past U+10FFFF are not).
std::size_t utf8_length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // The bounds check lets a sequence cut off at the end of the text count as malformed instead of
  // reading past it.
  const auto continuation = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // Leads 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (lead == 0xED && byte(1) >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8_length(text.substr(i));
      if (n == 0) {
        out += "\\ufffd";
        ++i;
      } else if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
        // U+2028 and U+2029 end a line in older JavaScript.
        out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20 || c == '<' || c == 0x7F) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char digits[32];
  // to_chars without a format gives the shortest text that reads back to the same double, and it
  // fits well within 32 bytes.
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
}

void json_writer::before_value() {
  // A value after a key follows the colon directly; key already put the comma and cleared the
  // first flag.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    // Writes a comma before every element of the open container except its first; with nothing
    // open, no separator is written.
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void json_writer::begin_object() {
  before_value();
  out_ += '{';
  first_.push_back(true);
}

void json_writer::end_object() {
  // Pops without checking, relying on the caller to pair begin_ and end_ calls.
  first_.pop_back();
  out_ += '}';
}

void json_writer::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
}

void json_writer::end_array() {
  first_.pop_back();
  out_ += ']';
}

void json_writer::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_ += ':';
  after_key_ = true;
}

void json_writer::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void json_writer::number(double value) {
  before_value();
  append_json_number(out_, value);
}

void json_writer::integer(std::int64_t value) {
  before_value();
  char digits[24];
  // Twenty characters hold any int64, sign included, so 24 is enough.
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void json_writer::unsigned_integer(std::uint64_t value) {
  before_value();
  char digits[24];
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void json_writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void json_writer::null() {
  before_value();
  out_ += "null";
}

}  // namespace report
