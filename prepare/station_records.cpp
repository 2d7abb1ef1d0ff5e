// prepare/station_records.cpp
#include "prepare/station_records.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace prepare {

namespace {

constexpr std::string_view missing_text = "-999";

char* put_digits(char* p, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + width;
}

char* put_text(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// The reader has checked the spelling: [+-]?(digits[.digits]|.digits).
// Up to 15 digits the value is the integer of the digits divided by a power
// of ten, both exact in a double, so the one rounded division gives the same
// double as a full conversion.
double number_of(std::string_view text) {
  if (text.empty()) return std::numeric_limits<double>::quiet_NaN();
  static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  bool negative = text[0] == '-';
  if (text[0] == '+' || text[0] == '-') text.remove_prefix(1);
  std::uint64_t digits = 0;
  int count = 0, decimals = 0;
  bool after_point = false;
  for (char c : text) {
    if (c == '.') {
      after_point = true;
      continue;
    }
    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    ++count;
    decimals += after_point ? 1 : 0;
  }
  double value = 0;
  if (count <= 15) {
    value = static_cast<double>(digits) / powers[decimals];
  } else {
    std::from_chars(text.data(), text.data() + text.size(), value);
  }
  return negative ? -value : value;
}

// Writes the text of one record: the observation line after the station id.
char* put_record_text(char* p, const observation& o) {
  p = put_digits(p, o.year, 4);
  *p++ = ' ';
  p = put_digits(p, o.month, 2);
  *p++ = ' ';
  p = put_digits(p, o.day, 2);
  *p++ = ' ';
  p = put_digits(p, o.hour, 2);
  *p++ = ' ';
  p = put_digits(p, o.minute, 2);
  for (std::string_view v : o.values) {
    *p++ = ' ';
    p = put_text(p, v.empty() ? missing_text : v);
  }
  // hs, an unused number, tp, tm, dir.
  const std::string_view tail[5] = {
      o.values[WVHT], {}, o.values[DPD], o.values[APD], o.values[MWD]};
  for (std::string_view v : tail) {
    *p++ = ' ';
    p = put_text(p, v.empty() ? missing_text : v);
  }
  *p++ = '\n';
  return p;
}

}  // namespace

// Appends one record to an arena of records: built in place on the stack
// when it fits (it nearly always does), then copied once.
void append_record(std::vector<char>& arena, const observation& o, time_key key,
                   std::uint32_t file_index, std::uint64_t line) {
  std::size_t longest = sizeof(record_head) + 16 + 20 * (missing_text.size() + 1);
  for (std::string_view v : o.values) longest += v.size();
  for (quantity q : wave_columns) longest += o.values[q].size();
  char local[1024];
  std::vector<char> large;
  char* start = local;
  if (longest > sizeof local) {
    large.resize(longest);
    start = large.data();
  }
  char* text = start + sizeof(record_head);
  char* end = put_record_text(text, o);

  record_head head;
  head.key = key;
  for (int i = 0; i < 4; ++i) head.wave[i] = number_of(o.values[wave_columns[i]]);
  head.line = line;
  head.file_index = file_index;
  head.text_length = static_cast<std::uint32_t>(end - text);
  std::memcpy(start, &head, sizeof head);
  arena.insert(arena.end(), start, end);
}

record_head head_at(const std::vector<char>& arena, std::size_t offset) {
  record_head h;
  std::memcpy(&h, arena.data() + offset, sizeof h);
  return h;
}

bool has_wave(const record_head& h) {
  return !std::isnan(h.wave[0]) || !std::isnan(h.wave[1]) || !std::isnan(h.wave[2]) ||
         !std::isnan(h.wave[3]);
}

bool disagrees(const record_head& dropped, const record_head& kept) {
  for (int i = 0; i < 4; ++i)
    if (!std::isnan(dropped.wave[i]) && !(dropped.wave[i] == kept.wave[i])) return true;
  return false;
}

}  // namespace prepare
