// prepare/ndbc_fields.cpp
#include "prepare/ndbc_fields.hpp"

namespace prepare {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Fields past max_fields are counted but not stored, so a count above max_fields tells the caller
// the line held too many; runs of spaces and tabs separate fields, and an empty or blank line
// gives a count of 0.
void split_fields(std::string_view line, line_fields& fields) noexcept {
  const char* p = line.data();
  const char* const end = p + line.size();
  std::size_t count = 0;
  for (;;) {
    while (p != end && is_blank(*p)) ++p;
    if (p == end) break;
    const char* const start = p;
    while (p != end && !is_blank(*p)) ++p;
    if (count < max_fields) {
      fields.field[count] = std::string_view(start, static_cast<std::size_t>(p - start));
    }
    ++count;
  }
  fields.count = count;
}

// An optional sign, then digits, then optionally a point with at least one digit after it: "-3.5"
// and ".5" pass, while "7.", "+" and the empty text fail.
bool is_decimal_number(std::string_view text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t integer_start = i;
  while (i < n && is_digit(text[i])) ++i;
  const bool integer_digits = i > integer_start;
  if (i == n) return integer_digits;
  if (text[i] != '.') return false;
  ++i;
  const std::size_t fraction_start = i;
  while (i < n && is_digit(text[i])) ++i;
  return i == n && i > fraction_start;
}

// Leading zeros and an all-zero fraction are allowed, so "0099.00" equals 99 while "99.5" does
// not; an empty text or "." equals 0.
bool equals_whole_number(std::string_view text, unsigned whole) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '-') return false;  // the sentinels are positive
  if (i < n && text[i] == '+') ++i;
  while (i < n && text[i] == '0') ++i;
  unsigned value = 0;
  std::size_t digits = 0;
  for (; i < n && is_digit(text[i]); ++i) {
    if (++digits > 9) return false;  // far above any sentinel
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (i < n && text[i] == '.') ++i;
  for (; i < n; ++i) {
    if (text[i] != '0') return false;
  }
  return value == whole;
}

int unsigned_field(std::string_view text) noexcept {
  // At most nine digits keeps the value within int; -1 marks empty, too long or non-digit text,
  // and "007" gives 7.
  if (text.empty() || text.size() > 9) return -1;
  int value = 0;
  for (char c : text) {
    if (!is_digit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool is_valid_date(int year, int month, int day) noexcept {
  static constexpr int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  // Gregorian rule: 2000 is a leap year and 1900 is not; month is range-checked first because it
  // indexes month_days.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = month == 2 && leap ? 29 : month_days[month - 1];
  return day <= days;
}

std::string shown_text(std::string_view bytes, std::size_t width) {
  static constexpr char hex[] = "0123456789abcdef";
  static constexpr std::string_view ellipsis = "...";
  // With width 6 the budget is 3: "abcdefgh" stops after "g" (7 characters), is cut at 3 and gives
  // "abc...", six wide.
  const std::size_t budget = width > ellipsis.size() ? width - ellipsis.size() : 0;
  std::string shown;
  std::size_t cut = std::string::npos;  // where a text too wide is cut
  std::size_t used = 0;
  for (; used < bytes.size() && shown.size() <= width; ++used) {
    const auto c = static_cast<unsigned char>(bytes[used]);
    const std::size_t before = shown.size();
    if (c == '\\') {
      shown += "\\\\";
    } else if (c < 0x20 || c >= 0x7f) {
      const char escaped[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
      shown.append(escaped, 4);
    } else {
      shown += static_cast<char>(c);
    }
    if (cut == std::string::npos && shown.size() > budget) {
      cut = before;  // never inside an escape
    }
  }
  // The text fits whole only when every byte was taken and nothing went past width.
  if (used == bytes.size() && shown.size() <= width) return shown;
  shown.resize(cut);
  shown += ellipsis;
  return shown;
}

}  // namespace prepare
