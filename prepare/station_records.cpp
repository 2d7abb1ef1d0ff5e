// prepare/station_records.cpp
#include "prepare/station_records.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace prepare {

using ndbc::APD;
using ndbc::DPD;
using ndbc::MWD;
using ndbc::WVHT;
using ndbc::observation;
using ndbc::quantity;
using ndbc::time_key;

namespace {

// Printed for every empty value and for the unused column. It also sets the per-item allowance in
// append_record's size bound.
constexpr std::string_view missing_text = "-999";

// Zero-pads from the right to exactly width digits, dropping any higher digits, with no
// terminator.
char* put_digits(char* p, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + width;
}

// The caller must have room for the copy; no terminator is added.
char* put_text(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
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
  // Each value in column order gets a leading blank, and an empty one becomes -999.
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
  // The 16 covers date and time, and each of 20 items is allowed a blank plus -999. The real
  // spellings are added: all values, then the wave columns again for the tail.
  std::size_t longest = sizeof(record_head) + 16 + 20 * (missing_text.size() + 1);
  for (std::string_view v : o.values) longest += v.size();
  for (quantity q : wave_columns) longest += o.values[q].size();
  char local[1024];
  std::vector<char> large;
  char* start = local;
  // The heap is used only when that bound exceeds the 1024-byte stack buffer.
  if (longest > sizeof local) {
    large.resize(longest);
    start = large.data();
  }
  // The text goes after room left for the head, which needs the text's length.
  char* text = start + sizeof(record_head);
  char* end = put_record_text(text, o);

  record_head head;
  head.key = key;
  for (int i = 0; i < 4; ++i) head.wave[i] = scaled_value(o.values[wave_columns[i]]);
  head.line = line;
  head.file_index = file_index;
  // The next record begins sizeof(record_head) + text_length past this one.
  head.text_length = static_cast<std::uint32_t>(end - text);
  std::memcpy(start, &head, sizeof head);
  arena.insert(arena.end(), start, end);
}

// A bytewise copy, since arena offsets may not be aligned for record_head.
record_head head_at(const std::vector<char>& arena, std::size_t offset) {
  record_head h;
  std::memcpy(&h, arena.data() + offset, sizeof h);
  return h;
}

bool has_wave(const record_head& h) {
  return h.wave[0] != no_value || h.wave[1] != no_value || h.wave[2] != no_value ||
         h.wave[3] != no_value;
}

// Only values present in the dropped record count. A value the dropped one lacks never makes it
// disagree.
bool disagrees(const record_head& dropped, const record_head& kept) {
  for (int i = 0; i < 4; ++i)
    if (dropped.wave[i] != no_value && dropped.wave[i] != kept.wave[i]) return true;
  return false;
}

}  // namespace prepare
