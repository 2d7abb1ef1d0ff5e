// prepare/station_records.cpp
#include "prepare/station_merge.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace prepare {

using ndbc::APD;
using ndbc::DPD;
using ndbc::MWD;
using ndbc::observation;
using ndbc::quantity;
using ndbc::time_key;
using ndbc::WVHT;

namespace {

// Printed in place of every empty value and in the unused column. Its length also sets the
// per-item allowance in append_record's size bound.
constexpr std::string_view missing_text = "-999";

// Fills exactly width places from the right, so leading places become '0': a month of 3 at width 2
// gives "03". Digits beyond the width are dropped, and no terminator is written.
char* put_digits(char* p, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + width;
}

// Copies without a terminator and returns the position just after the copy. The caller must
// already have the room.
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
  // Each value in column order follows one blank, and an empty one is written as -999.
  for (std::string_view v : o.values) {
    *p++ = ' ';
    p = put_text(p, v.empty() ? missing_text : v);
  }
  // hs, an unused number, tp, tm, dir.
  const std::string_view tail[5] = {
      o.values[WVHT], {}, o.values[DPD], o.values[APD], o.values[MWD]};
  // The empty second entry is always written as -999.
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
  // A bound on head plus text. The 16 covers the date and time (twelve digits and four blanks).
  // Each of 20 items is allowed a blank and -999. The real spellings are added on top: every value
  // once, and the four wave columns again because the tail repeats them.
  std::size_t longest = sizeof(record_head) + 16 + 20 * (missing_text.size() + 1);
  for (std::string_view v : o.values) longest += v.size();
  for (quantity q : wave_columns) longest += o.values[q].size();
  char local[1024];
  std::vector<char> large;
  char* start = local;
  // Only a record longer than the 1024-byte stack buffer needs a heap buffer.
  if (longest > sizeof local) {
    large.resize(longest);
    start = large.data();
  }
  // The text is written first, after a gap the size of the head, because the head records the
  // text's length.
  char* text = start + sizeof(record_head);
  char* end = put_record_text(text, o);

  record_head head;
  head.key = key;
  // The order follows wave_columns (hs, tp, tm, dir), so wave[0] is always hs.
  for (int i = 0; i < 4; ++i) head.wave[i] = scaled_value(o.values[wave_columns[i]]);
  head.line = line;
  head.file_index = file_index;
  // The head is not counted, so the next record starts at offset + sizeof(record_head) +
  // text_length. This is the step keep_one_per_time walks by.
  head.text_length = static_cast<std::uint32_t>(end - text);
  // The head is copied bytewise, so the char buffer needs no alignment for record_head.
  std::memcpy(start, &head, sizeof head);
  arena.insert(arena.end(), start, end);
}

// A copy rather than a cast, since an arena offset need not be aligned for record_head.
record_head head_at(const std::vector<char>& arena, std::size_t offset) {
  record_head h;
  std::memcpy(&h, arena.data() + offset, sizeof h);
  return h;
}

bool has_wave(const record_head& h) {
  return h.wave[0] != no_value || h.wave[1] != no_value || h.wave[2] != no_value ||
         h.wave[3] != no_value;
}

// Only values the dropped record has are compared. If the dropped hs is 1.2 and the kept one is
// missing, they disagree. If the dropped hs is missing and the kept one is 1.2, they agree.
bool disagrees(const record_head& dropped, const record_head& kept) {
  for (int i = 0; i < 4; ++i)
    if (dropped.wave[i] != no_value && dropped.wave[i] != kept.wave[i]) return true;
  return false;
}

record_rank rank_of(const record_head& h, bool yearly_layout, qc_mode mode) {
  // Under qc_mode::off a zero-filled record keeps its wave values for ranking. In the other modes
  // it ranks with the records that have none.
  const bool wave = has_wave(h) && !(mode != qc_mode::off && is_zero_fill(h.wave));
  return {!wave, !yearly_layout, h.file_index, h.line};
}

void keep_one_per_time(std::vector<char>& arena,
                       const std::function<bool(std::uint32_t)>& yearly_layout, qc_mode mode,
                       keeping how, merge_space& space, merge_counts& counts) {
  struct record_ref {
    time_key key;
    record_rank rank;
    std::size_t offset;  // of the head in the arena
  };
  // One pass collects a reference per record, calling yearly_layout once for each.
  std::vector<record_ref> refs;
  for (std::size_t offset = 0; offset < arena.size();) {
    const record_head h = head_at(arena, offset);
    refs.push_back({h.key, rank_of(h, yearly_layout(h.file_index), mode), offset});
    offset += sizeof h + h.text_length;
  }
  // Within one time the lowest rank sorts first, so the first of each group is the one kept.
  std::sort(refs.begin(), refs.end(), [](const record_ref& a, const record_ref& b) {
    return a.key != b.key ? a.key < b.key : a.rank < b.rank;
  });
  space.spare.clear();
  space.kept.clear();
  // Holds the head of the record kept for the current time, so each later record of that time is
  // compared with it.
  record_head kept{};
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const record_head h = head_at(arena, refs[i].offset);
    if (i > 0 && refs[i].key == refs[i - 1].key) {
      ++counts.duplicates;
      if (disagrees(h, kept)) ++counts.disagreeing;
      continue;
    }
    kept = h;
    // With list_offsets the arena is left as it is, and kept lists the winners' offsets in time
    // order.
    if (how == keeping::list_offsets) {
      space.kept.push_back(refs[i].offset);
      continue;
    }
    const char* start = arena.data() + refs[i].offset;
    space.spare.insert(space.spare.end(), start, start + sizeof h + h.text_length);
  }
  if (how == keeping::list_offsets) return;
  // After the swap, the arena holds only the kept records in time order, and spare holds the old
  // arena, which is then cleared and asked to release its memory.
  arena.swap(space.spare);
  space.spare.clear();
  space.spare.shrink_to_fit();
}

}  // namespace prepare
