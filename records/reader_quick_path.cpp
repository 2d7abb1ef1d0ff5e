// records/reader_quick_path.cpp
//
// The reader's item operations and its quick path. Most items of a buoy file
// are a plain value between blanks, such as "1008.3 ". For these the quick
// path finds the value with bit scans over classified characters and
// converts it without the character-by-character steps, and leaves the read's
// state exactly as those steps would. Anything not plain (commas, slashes,
// quotes, repeat counts, exponents, values across a buffer refill, ...) is
// left to the careful path, which then runs from the same state.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "records/free_format_reader.hpp"
#include "records/reader_characters.hpp"
#include "records/reader_quick_path.hpp"
#include "records/reader_test_seam.hpp"
#include "runtime/failure.hpp"

namespace records {

namespace {

bool quick_path_enabled = true;

// A plain value found by the quick path, and what follows it.
struct quick_item {
  const char* first = nullptr;  // the value's characters, in the input buffer
  const char* last = nullptr;
  const char* resume = nullptr;  // the next character to take
  bool ends_record = false;      // the separator after the value held the record's LF
};

// A record split at once is at most batch_span characters long, LF
// included, so it holds at most batch_capacity values (one character and
// one blank each). The position lists keep batch_slack entries more: they
// are written eight at a time, past their last entry.
constexpr std::size_t batch_span = 256;
constexpr std::size_t batch_capacity = batch_span / 2;
constexpr std::size_t batch_slack = 24;

}  // namespace

struct quick_path_state {
  // The classified characters of the window at window_at, of fill window_fill.
  const char* window_at = nullptr;
  std::uint64_t window_fill = 0;  // 0: none
  std::uint64_t window_blank = 0;
  std::uint64_t window_separator = 0;

  // The plain values of the current record, split before its first item;
  // the read's other fields lag behind while values are taken from here.
  // Value k runs from batch_start[k] to batch_end[k] (exclusive), counted
  // from batch_base; the next character to take after it is at
  // batch_start[k + 1]: the next value's first, or the one past the LF.
  const char* batch_base = nullptr;
  std::array<std::uint16_t, batch_capacity + batch_slack> batch_start{};
  std::array<std::uint16_t, batch_capacity + batch_slack> batch_end{};
  std::uint32_t batch_count = 0;  // every value of the record
  std::uint32_t batch_next = 0;
  std::int32_t batch_items_before = 0;
  // One bit per character of the record, set inside every value that is not
  // a short plain decimal (see mark_unplain_values): a run of values with no
  // bit set among their characters can be checked as ignored values at once.
  std::array<std::uint64_t, batch_span / 64> batch_unplain{};
};

void quick_path_release::operator()(quick_path_state* state) const noexcept { delete state; }

namespace {

// ---- One value at a time ----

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
    const __m128i line_feeds = _mm_cmpeq_epi8(c, _mm_set1_epi8('\n'));
    const __m128i others = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(',')), _mm_cmpeq_epi8(c, _mm_set1_epi8('/'))),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(';')),
                                  _mm_cmpeq_epi8(c, _mm_set1_epi8('\r'))),
                     line_feeds));
    const std::size_t shift = 16 * quarter;
    bits.blank |= static_cast<std::uint64_t>(_mm_movemask_epi8(blanks)) << shift;
    bits.separator |= static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_or_si128(blanks, others)))
                      << shift;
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

// The classes of a window that the record split needs: blanks, line feeds
// and the characters of numbers. Anything else is rare in a buoy record and
// is looked at one character at a time.
struct record_window {
  std::uint64_t blank;
  std::uint64_t line_feed;
  std::uint64_t digit;
  std::uint64_t point;
  std::uint64_t sign;
};

[[gnu::always_inline]] inline record_window classify_record_window(const char* p) {
  record_window bits{0, 0, 0, 0, 0};
#if defined(__SSE2__)
  for (std::size_t quarter = 0; quarter < window_width / 16; ++quarter) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * quarter));
    const __m128i blanks =
        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\t')));
    const __m128i line_feeds = _mm_cmpeq_epi8(c, _mm_set1_epi8('\n'));
    const __m128i offset = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
    const __m128i points = _mm_cmpeq_epi8(c, _mm_set1_epi8('.'));
    const __m128i signs =
        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('+')), _mm_cmpeq_epi8(c, _mm_set1_epi8('-')));
    const std::size_t shift = 16 * quarter;
    bits.blank |= static_cast<std::uint64_t>(_mm_movemask_epi8(blanks)) << shift;
    bits.line_feed |= static_cast<std::uint64_t>(_mm_movemask_epi8(line_feeds)) << shift;
    bits.digit |= static_cast<std::uint64_t>(_mm_movemask_epi8(digits)) << shift;
    bits.point |= static_cast<std::uint64_t>(_mm_movemask_epi8(points)) << shift;
    bits.sign |= static_cast<std::uint64_t>(_mm_movemask_epi8(signs)) << shift;
  }
#else
  for (std::size_t i = 0; i < window_width; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    bits.blank |= std::uint64_t{is_blank(c)} << i;
    bits.line_feed |= std::uint64_t{c == '\n'} << i;
    bits.digit |= std::uint64_t{is_digit(c)} << i;
    bits.point |= std::uint64_t{c == '.'} << i;
    bits.sign |= std::uint64_t{is_sign(c)} << i;
  }
#endif
  return bits;
}

// Bits 0 to n of a word (n below 64), and the bits above n.
inline std::uint64_t through(std::uint64_t n) {
  return n == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << n) - 1;
}
inline std::uint64_t above(std::uint64_t n) { return ~through(n); }

// The window of classified characters at the current position, reused while
// enough of it lies ahead; `inside` marks the characters that are in the
// buffer.
[[gnu::always_inline]] inline window_bits current_window(const runtime::input_cursor& in,
                                                         quick_path_state& quick,
                                                         std::uint64_t& inside) {
  const char* const from = in.next;
  if (quick.window_fill != in.fills || from < quick.window_at ||
      static_cast<std::size_t>(from - quick.window_at) > window_width - window_lookahead) {
    const window_bits bits = classify_window(from);
    quick.window_at = from;
    quick.window_fill = in.fills;
    quick.window_blank = bits.blank;
    quick.window_separator = bits.separator;
  }
  const auto offset = static_cast<std::size_t>(from - quick.window_at);
  const std::size_t available = std::min(runtime::buffered(in), window_width - offset);
  inside = available >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << available) - 1;
  return {quick.window_blank >> offset, quick.window_separator >> offset};
}

// Finds the item's value and the separator after it within the classified
// window, or returns false when the case is not plain or does not fit.
[[gnu::always_inline]] inline bool find_quick_item(read_state& read, quick_item& item) {
  if (!quick_path_enabled) return false;
  if (read.outcome != read_status::ok || read.last_char != no_char) return false;
  if (!read.first_item && (read.repeat_count > 0 || read.input_complete || read.at_eol)) {
    return false;
  }
  const runtime::input_cursor& in = *read.input;
  if (runtime::buffered(in) == 0) return false;
  const char* const p = in.next;
  std::uint64_t inside;
  const window_bits bits =
      current_window(in, *read.quick, inside);        // may look past the end: see inside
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
  item.resume = p + next;
  return true;
}

// The state after a quick item: its separator consumed up to the next
// value's first character, which is given back, or through the LF; its value
// discarded.
void settle_quick_item(read_state& read, const quick_item& item, std::int32_t item_count) {
  read.item_count = item_count;
  read.first_item = false;
  read.input_complete = false;
  read.input->next = item.resume;
  read.at_eol = item.ends_record;
  read.pushed_back = !item.ends_record;
  read.comma_flag = false;
  read.repeat_count = 0;
  read.saved_type = value_kind::none;
}

// ---- Whole records at once ----
//
// At begin_read (and again at the first item if that failed), a record of
// plain values (blanks between them, no comma, semicolon, slash or CR, its
// LF in the buffer) is split into its values in one pass over bit maps of
// its characters. The items of the read then take the values in turn and
// the read's state is brought up to date only when the careful path or
// end_read needs it (settle_quick_path).

// The number of set bits (the build targets processors without a popcount
// instruction).
inline std::size_t bit_count(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555);
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<std::size_t>((x * 0x0101010101010101) >> 56);
}

// Appends base plus the position of every set bit of `bits`, lowest first,
// to list[count...], and returns the new count. The positions are written
// eight at a time whether or not that many bits are set, so the number of
// bits never steers a branch in the common case; entries past the new count
// are left with values of no meaning.
inline std::size_t append_positions(std::uint16_t* list, std::size_t count, std::uint64_t bits,
                                    std::size_t base) {
  const std::size_t total = count + bit_count(bits);
  std::uint16_t* at = list + count;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < 8; ++i) {
      at[i] = static_cast<std::uint16_t>(base + static_cast<std::size_t>(std::countr_zero(bits)));
      bits &= bits - 1;
    }
    at += 8;
    if (bits == 0) return total;
  }
  while (bits != 0) {
    *at++ = static_cast<std::uint16_t>(base + static_cast<std::size_t>(std::countr_zero(bits)));
    bits &= bits - 1;
  }
  return total;
}

// The bits of a record's words, as many as it has (up to four), and a word
// of zeros after them: past its last word the record has no characters.
struct record_bits {
  std::array<std::uint64_t, batch_span / 64 + 1> word;
};

// Bit i tells of character i + k (k is 1 to 63).
inline std::uint64_t ahead(const record_bits& bits, std::size_t w, unsigned k) {
  return (bits.word[w] >> k) | (bits.word[w + 1] << (64 - k));
}

// Bit i tells of character i - 1.
inline std::uint64_t behind(const record_bits& bits, std::size_t w) {
  return (bits.word[w] << 1) | (w > 0 ? bits.word[w - 1] >> 63 : 0);
}

// Marks, inside each value, a character that shows the value is not a plain
// decimal: a character other than a digit, point or sign; a sign after the
// value's first character; no digit at all ("+", "-", ".", "+.", "-."); two
// points. A value that passes is digits with at most one point among them
// after an optional sign, which the careful path takes as a real number
// whatever its length (one too large for a double becomes infinity).
void mark_unplain_values(const record_bits& filled, const record_bits& starts,
                         const record_bits& digit, const record_bits& point,
                         const record_bits& sign, std::size_t words,
                         std::array<std::uint64_t, batch_span / 64>& unplain) {
  std::uint64_t carry = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t f = filled.word[w];
    const std::uint64_t d = digit.word[w];
    const std::uint64_t p = point.word[w];
    const std::uint64_t s = sign.word[w];
    const std::uint64_t st = starts.word[w];
    // Characters that are not digits, points or signs, and signs that do
    // not start their value.
    std::uint64_t bad = (f & ~(d | p | s)) | (s & ~st);
    // The first digit of a value with one is its first, second or third
    // character (after a sign and a point at most).
    const std::uint64_t second_filled = ahead(filled, w, 1);
    bad |= st & ~(d | ahead(digit, w, 1) | (second_filled & ahead(digit, w, 2)));
    // A point after a point with only digits between: the digits right
    // after each point are added to their run of digits, whose carry comes
    // out at the character after the run.
    const std::uint64_t points_before = behind(point, w);
    const unsigned __int128 sum =
        static_cast<unsigned __int128>(d) + (points_before & d) + carry;  // carry from below
    carry = static_cast<std::uint64_t>(sum >> 64);
    bad |= p & ((static_cast<std::uint64_t>(sum) & ~d) | points_before);
    unplain[w] = bad;
  }
}

// Whether any character from..to (exclusive) is marked.
inline bool any_marked(const std::array<std::uint64_t, batch_span / 64>& marks, std::size_t from,
                       std::size_t to) {
  std::size_t w = from / 64;
  const std::size_t last = (to - 1) / 64;
  std::uint64_t bits = marks[w] & (~std::uint64_t{0} << (from % 64));
  for (; w < last; bits = marks[++w]) {
    if (bits != 0) return true;
  }
  return (bits & (~std::uint64_t{0} >> (63 - (to - 1) % 64))) != 0;
}

bool build_batch(read_state& read) {
  const char* const p = read.input->next;
  const std::size_t available = std::min(runtime::buffered(*read.input), batch_span);
  // The record's characters, one bit each, that are not separators; the
  // record ends with the first LF, which must lie in the buffer.
  record_bits filled, digit, point, sign, starts;
  std::size_t words = 0;
  std::size_t length = 0;  // through the LF
  while (length == 0) {
    const std::size_t at = 64 * words;
    if (at >= available) return false;
    const record_window bits = classify_record_window(p + at);  // reads within the padding
    const std::size_t remaining = available - at;
    std::uint64_t inside =
        remaining >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << remaining) - 1;
    if (const std::uint64_t line_feeds = bits.line_feed & inside; line_feeds != 0) {
      const auto lf = static_cast<std::uint64_t>(__builtin_ctzll(line_feeds));
      length = at + lf + 1;
      inside = through(lf) & ~(std::uint64_t{1} << lf);
    }
    // A comma, semicolon, slash or CR leaves the record to the careful path.
    for (std::uint64_t others = ~(bits.blank | bits.digit | bits.point | bits.sign) & inside;
         others != 0; others &= others - 1) {
      const char c = p[at + static_cast<std::size_t>(__builtin_ctzll(others))];
      if (is_separator(static_cast<unsigned char>(c))) return false;
    }
    filled.word[words] = ~bits.blank & inside;
    digit.word[words] = bits.digit & inside;
    point.word[words] = bits.point & inside;
    sign.word[words] = bits.sign & inside;
    ++words;
  }
  filled.word[words] = digit.word[words] = point.word[words] = 0;
  // Values start where a filled character follows a separator, and end
  // (exclusive) where a separator follows a filled character.
  quick_path_state& quick = *read.quick;
  std::size_t start_count = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t previous = behind(filled, w);
    starts.word[w] = filled.word[w] & ~previous;
    // Every value begun so far has ended, but one still open at the word's
    // last character.
    const std::size_t end_count = start_count - (previous & 1);
    append_positions(quick.batch_end.data(), end_count, ~filled.word[w] & previous, 64 * w);
    start_count = append_positions(quick.batch_start.data(), start_count, starts.word[w], 64 * w);
  }
  if (start_count == 0) return false;
  mark_unplain_values(filled, starts, digit, point, sign, words, quick.batch_unplain);
  // After the record's last value, the next character to take is past the LF.
  quick.batch_start[start_count] = static_cast<std::uint16_t>(length);
  quick.batch_base = p;
  quick.batch_count = static_cast<std::uint32_t>(start_count);
  quick.batch_next = 0;
  quick.batch_items_before = read.item_count;
  return true;
}

// Splits the record ahead of a read that has taken nothing yet into the
// batch; false when the record is not plain or the quick path is off.
bool start_batch(read_state& read) {
  if (!quick_path_enabled || read.outcome != read_status::ok || read.last_char != no_char) {
    return false;
  }
  runtime::input_cursor& in = *read.input;
  if (runtime::buffered(in) == 0 && !in.exhausted) {
    // The buffer is empty (at the start of a file, or after a read that
    // ended at its last byte): fill it now rather than leave the record to
    // the careful path. The read takes a byte in any case, so the fill, and
    // any refusal by the system, comes at the same statement; the byte is
    // given back.
    if (runtime::refill_input(in) != no_char) runtime::step_back(in);
  }
  return build_batch(read);
}

// Value k of the batch, with what follows it.
quick_item batch_item(const quick_path_state& quick, std::uint32_t k) {
  quick_item item;
  item.first = quick.batch_base + quick.batch_start[k];
  item.last = quick.batch_base + quick.batch_end[k];
  item.resume = quick.batch_base + quick.batch_start[k + 1];
  item.ends_record = k + 1 == quick.batch_count;
  return item;
}

}  // namespace

// Brings the read's state up to date with the values the batch has given,
// and ends the batch.
void settle_quick_path(read_state& read) {
  quick_path_state& quick = *read.quick;
  if (quick.batch_count == 0) return;
  if (quick.batch_next > 0) {
    settle_quick_item(read, batch_item(quick, quick.batch_next - 1),
                      quick.batch_items_before + static_cast<std::int32_t>(quick.batch_next));
  }
  quick.batch_count = quick.batch_next = 0;
}

namespace {

// The next plain value for an item, from the batch or found alone; false
// when the item needs the careful path. Taking it is a separate step
// (take_quick_item), once the value suits the item.
[[gnu::always_inline]] inline bool next_quick_item(read_state& read, quick_item& item) {
  quick_path_state& quick = *read.quick;
  if (quick.batch_next < quick.batch_count) {
    item = batch_item(quick, quick.batch_next);
    return true;
  }
  settle_quick_path(read);
  if (read.first_item && start_batch(read)) {
    item = batch_item(quick, 0);
    return true;
  }
  return find_quick_item(read, item);
}

[[gnu::always_inline]] inline void take_quick_item(read_state& read, const quick_item& item) {
  quick_path_state& quick = *read.quick;
  if (quick.batch_count != 0) {
    ++quick.batch_next;
  } else {
    settle_quick_item(read, item, read.item_count + 1);
  }
}

// ---- Up to eight characters at once ----
//
// Short values are checked and converted a byte per lane of a 64-bit word,
// the first character in the lowest byte, without a branch per character.
// Lanes past the value's length are never looked at; the bytes loaded there
// lie within the record or the buffer's padding.

constexpr std::uint64_t lane_ones = 0x0101010101010101;
constexpr std::uint64_t lane_low7 = 0x7F7F7F7F7F7F7F7F;
constexpr std::uint64_t lane_high = 0x8080808080808080;
constexpr std::uint64_t ascii_zeros = 0x3030303030303030;

struct lanes {
  std::uint64_t word;       // the characters
  std::uint64_t in_value;   // the high bit of each lane that holds one of them
  std::uint64_t not_digit;  // the high bit of each such lane that holds no digit
  std::uint64_t points;     // the high bit of each such lane that holds a '.'
};

// length is 1 to 8.
inline lanes classify_lanes(const char* first, std::size_t length) {
  lanes l;
  std::memcpy(&l.word, first, sizeof l.word);
  l.in_value = lane_high >> (8 * (8 - length));
  const std::uint64_t offset = l.word ^ ascii_zeros;  // digits become 0 to 9
  // High bit set where the lane is not below 10, or had its own high bit set.
  l.not_digit = (((offset & lane_low7) + lane_ones * (128 - 10)) | offset) & l.in_value;
  const std::uint64_t point_lanes = offset ^ (lane_ones * ('.' ^ '0'));
  const std::uint64_t not_point =
      (((point_lanes & lane_low7) + lane_low7) | point_lanes) & lane_high;
  l.points = ~not_point & l.in_value;
  return l;
}

// Digits with at most one point among them, and at least one digit.
inline bool plain_decimal_lanes(const lanes& l) {
  return (l.not_digit & ~l.points) == 0 && (l.points & (l.points - 1)) == 0 &&
         l.not_digit != l.in_value;
}

// The value of eight ASCII digits, the first the most significant.
inline std::uint32_t eight_digit_value(std::uint64_t digits) {
  std::uint64_t v = digits - ascii_zeros;
  v = v * 10 + (v >> 8);  // pairs of digits
  constexpr std::uint64_t pair_mask = 0x000000FF000000FF;
  v = ((v & pair_mask) * (100 + (std::uint64_t{1000000} << 32)) +
       ((v >> 16) & pair_mask) * (1 + (std::uint64_t{10000} << 32))) >>
      32;
  return static_cast<std::uint32_t>(v);
}

// The value of the first n (1 to 8) digit bytes of a word: they move to the
// word's high end behind leading zeros.
inline std::uint32_t digits_value(std::uint64_t word, std::size_t n) {
  const std::size_t room = 8 * (8 - n);  // 0 to 56
  return eight_digit_value((word << room) | (ascii_zeros & ((std::uint64_t{1} << room) - 1)));
}

// ---- Plain values ----

[[gnu::always_inline]] inline bool plain_integer(const char* p, const char* last,
                                                 std::int32_t& value) {
  const bool negative = *p == '-';
  if (is_sign(*p)) ++p;
  const auto length = static_cast<std::size_t>(last - p);
  if (length - 1 < 8) {  // 1 to 8 digits
    const lanes l = classify_lanes(p, length);
    if (l.not_digit != 0) return false;
    const auto magnitude = static_cast<std::int32_t>(digits_value(l.word, length));
    value = negative ? -magnitude : magnitude;
    return true;
  }
  if (length == 0 || length > 10) return false;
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

// Plain decimals without exponent: digits with at most one point among them,
// after an optional sign, converted by the same exact method as the careful
// path uses (to_double_quickly): when the significant digits make an integer
// up to 2^53 and the power of ten is at most 10^22, one division rounds
// correctly. False when the value is not plain or the method does not apply.
// Up to 8 characters after the sign, which is every value of a buoy file,
// go through the lanes of a word; longer ones a character at a time.
[[gnu::always_inline]] inline bool plain_double(const char* p, const char* last, double& value) {
  const bool negative = *p == '-';
  if (is_sign(*p)) ++p;
  const auto length = static_cast<std::size_t>(last - p);
  if (length - 1 < 8) {
    const lanes l = classify_lanes(p, length);
    if (!plain_decimal_lanes(l)) return false;
    // The digits without the point, and how many of them follow it.
    const bool has_point = l.points != 0;
    const std::size_t at = has_point ? static_cast<std::size_t>(__builtin_ctzll(l.points)) / 8 : 0;
    const std::uint64_t before = l.word & ((std::uint64_t{1} << (8 * at)) - 1);
    const std::uint64_t after = ((l.word >> (8 * at)) >> 8) << (8 * at);
    const std::uint64_t digits = has_point ? before | after : l.word;
    const std::size_t decimals = has_point ? length - 1 - at : 0;
    const std::uint32_t mantissa = digits_value(digits, length - has_point);
    const double magnitude = static_cast<double>(mantissa) / exact_powers_of_ten[decimals];
    value = negative ? -magnitude : magnitude;
    return true;
  }
  std::uint64_t mantissa = 0;
  int significant_digits = 0;
  int decimals = 0;
  bool has_digit = false;
  bool has_point = false;
  for (; p < last; ++p) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
    if (digit < 10) {
      has_digit = true;
      decimals += has_point;
      if (mantissa != 0 || digit != 0) {  // leading zeros add nothing
        if (++significant_digits > 19) return false;
        mantissa = mantissa * 10 + digit;
      }
    } else if (*p == '.' && !has_point) {
      has_point = true;
    } else {
      return false;  // exponents, words, repeat counts: the careful path
    }
  }
  if (!has_digit || decimals > 22 || mantissa > (std::uint64_t{1} << 53)) return false;
  const double magnitude =
      mantissa == 0 ? 0.0 : static_cast<double>(mantissa) / exact_powers_of_ten[decimals];
  value = negative ? -magnitude : magnitude;
  return true;
}

// A value nobody uses is checked like a double but not converted: its
// characters are digits with at most one point, after an optional sign.
bool plain_ignored_double(const char* p, const char* last) {
  if (is_sign(*p)) ++p;
  const auto length = static_cast<std::size_t>(last - p);
  return length - 1 < 8 && plain_decimal_lanes(classify_lanes(p, length));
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
  store_text(destination,
             std::string_view(item.first, static_cast<std::size_t>(item.last - item.first)));
  return true;
}

}  // namespace

void start_quick_path(read_state& read) {
  if (read.quick == nullptr) {
    try {
      read.quick.reset(new quick_path_state);
    } catch (const std::bad_alloc&) {
      runtime::report_os_error("Memory allocation failed");
    }
  }
  read.quick->window_fill = 0;
  read.quick->batch_count = read.quick->batch_next = 0;
  // The record is split now, so that the read's first item finds its value
  // in the batch like every other item.
  start_batch(read);
}

// Each item operation first looks for the next value of the batch and takes
// it when it is plain for the item; everything else (a batch that could not
// be built, a value found alone, the careful path) is in the operation's
// slow side, kept out of line so that the common case stays short.

namespace {

// The next value of the batch, or false when the batch has none left.
[[gnu::always_inline]] inline bool next_batch_value(const quick_path_state& quick,
                                                    const char*& first, const char*& last) {
  if (quick.batch_next >= quick.batch_count) return false;
  first = quick.batch_base + quick.batch_start[quick.batch_next];
  last = quick.batch_base + quick.batch_end[quick.batch_next];
  return true;
}

[[gnu::noinline]] void read_text_slowly(read_state& read, std::span<char> destination) {
  if (read_text_quickly(read, destination)) return;
  settle_quick_path(read);
  read_text_carefully(read, destination);
}

[[gnu::noinline]] void read_integer_slowly(read_state& read, std::int32_t& destination) {
  if (read_integer_quickly(read, destination)) return;
  settle_quick_path(read);
  read_integer_carefully(read, destination);
}

[[gnu::noinline]] void read_double_slowly(read_state& read, double& destination) {
  if (read_double_quickly(read, destination)) return;
  settle_quick_path(read);
  read_double_carefully(read, destination);
}

[[gnu::noinline]] void read_ignored_double_slowly(read_state& read) {
  if (read_ignored_double_quickly(read)) return;
  settle_quick_path(read);
  read_ignored_double_carefully(read);
}

}  // namespace

void read_text(read_state& read, std::span<char> destination) {
  quick_path_state& quick = *read.quick;
  const char* first;
  const char* last;
  // A value with no mark is a plain decimal: never quoted nor a repeat count.
  if (next_batch_value(quick, first, last) &&
      (!any_marked(quick.batch_unplain, static_cast<std::size_t>(first - quick.batch_base),
                   static_cast<std::size_t>(last - quick.batch_base)) ||
       plain_text(first, last))) {
    ++quick.batch_next;
    store_text(destination, std::string_view(first, static_cast<std::size_t>(last - first)));
    return;
  }
  read_text_slowly(read, destination);
}

void read_integer(read_state& read, std::int32_t& destination) {
  quick_path_state& quick = *read.quick;
  const char* first;
  const char* last;
  if (next_batch_value(quick, first, last) && plain_integer(first, last, destination)) {
    ++quick.batch_next;
    return;
  }
  read_integer_slowly(read, destination);
}

void read_double(read_state& read, double& destination) {
  quick_path_state& quick = *read.quick;
  const char* first;
  const char* last;
  if (next_batch_value(quick, first, last) && plain_double(first, last, destination)) {
    ++quick.batch_next;
    return;
  }
  read_double_slowly(read, destination);
}

void read_ignored_double(read_state& read) {
  quick_path_state& quick = *read.quick;
  const char* first;
  const char* last;
  if (next_batch_value(quick, first, last) && plain_ignored_double(first, last)) {
    ++quick.batch_next;
    return;
  }
  read_ignored_double_slowly(read);
}

void read_ignored_doubles(read_state& read, std::int32_t count) {
  quick_path_state& quick = *read.quick;
  std::uint32_t next = quick.batch_next;
  if (count > 0 && count <= static_cast<std::int32_t>(quick.batch_count - next)) {
    const std::uint32_t last = next + static_cast<std::uint32_t>(count) - 1;
    if (!any_marked(quick.batch_unplain, quick.batch_start[next], quick.batch_end[last])) {
      quick.batch_next = last + 1;
      return;
    }
  }
  for (; count > 0 && next < quick.batch_count; --count, ++next) {
    const char* first = quick.batch_base + quick.batch_start[next];
    const char* last = quick.batch_base + quick.batch_end[next];
    if (!plain_ignored_double(first, last)) break;
  }
  quick.batch_next = next;
  for (; count > 0; --count) read_ignored_double(read);
}

namespace test_seam {

void enable_quick_path(bool enabled) { quick_path_enabled = enabled; }

}  // namespace test_seam

}  // namespace records
