// prepare/ndbc_fields.cpp
#include "ndbc/ndbc_fields.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

// QUILLMORE_PREPARE_PLAIN_CLASSIFY builds the plain path on x86 too, to test it.
#if (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)) && \
    !defined(QUILLMORE_PREPARE_PLAIN_CLASSIFY)
#include <emmintrin.h>
#define QUILLMORE_PREPARE_SSE2 1
#endif

namespace ndbc {
namespace {

// Eight bytes at a time: byte i of the text is bits 8i to 8i+7 of a word,
// whatever the machine's byte order, and each test below leaves 0x80 in the
// bytes that pass it and 0 in the others, exactly (no carry crosses a byte).
constexpr std::uint64_t ones = 0x0101010101010101u;
constexpr std::uint64_t high_bits = 0x8080808080808080u;
constexpr std::uint64_t low_bits = ~high_bits;

std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped = (swapped << 8) | ((word >> (8 * i)) & 0xff);
    word = swapped;
  }
  return word;
}

// The `available` (< 8) bytes at p, then blanks.
std::uint64_t load_short_word(const char* p, std::size_t available) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const unsigned char c = i < available ? static_cast<unsigned char>(p[i]) : ' ';
    word |= std::uint64_t{c} << (8 * i);
  }
  return word;
}

std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) {
  const std::uint64_t t = word ^ (ones * c);
  return ~(((t & low_bits) + low_bits) | t) & high_bits;
}

std::uint64_t bytes_in_range(std::uint64_t word, unsigned char low, unsigned char high) {
  const std::uint64_t seven = word & low_bits;
  const std::uint64_t at_least_low = seven + ones * (0x80u - low);
  const std::uint64_t above_high = seven + ones * (0x7fu - high);
  return at_least_low & ~above_high & ~word & high_bits;
}

// One bit per byte: bit i for byte i.
unsigned gather(std::uint64_t high_bits_set) {
  return static_cast<unsigned>(((high_bits_set >> 7) * 0x0102040810204080u) >> 56);
}

std::uint64_t blank_mask(std::uint64_t word) {
  return gather(bytes_equal(word, ' ') | bytes_equal(word, '\t'));
}

// Fields are cut at the edges of a 64-byte blank mask, so the work does not
// branch on the length of each field and of each run of blanks. With
// `padded`, whole words are read past the end of the line.
template <bool padded>
void split(std::string_view line, line_fields& fields) {
  const char* const data = line.data();
  const std::size_t length = line.size();
  std::size_t starts_seen = 0;
  std::size_t ends_seen = 0;
  bool previous_is_field = false;  // the byte before this chunk belongs to a field
  for (std::size_t base = 0; base < length; base += 64) {
    // Bytes past the line count as blanks.
    const std::size_t rest = length - base;
    std::uint64_t blank = rest < 64 ? ~std::uint64_t{0} << rest : 0;
    const std::size_t words = rest < 64 ? (rest + 7) / 8 : 8;
    for (std::size_t w = 0; w < words; ++w) {
      const char* const p = data + base + 8 * w;
      const std::size_t available = rest - 8 * w;
      const std::uint64_t word =
          padded || available >= 8 ? load_word(p) : load_short_word(p, available);
      blank |= blank_mask(word) << (8 * w);
    }
    const std::uint64_t field = ~blank;
    const std::uint64_t field_before = (field << 1) | (previous_is_field ? 1u : 0u);
    std::uint64_t starts = field & ~field_before;
    std::uint64_t ends = blank & field_before;  // the first blank after each field
    for (; starts != 0; starts &= starts - 1, ++starts_seen) {
      if (starts_seen < max_fields) {
        fields.field[starts_seen] =
            std::string_view(data + base + static_cast<unsigned>(std::countr_zero(starts)), 0);
      }
    }
    for (; ends != 0; ends &= ends - 1, ++ends_seen) {
      if (ends_seen < max_fields) {
        const char* const start = fields.field[ends_seen].data();
        const char* const end = data + base + static_cast<unsigned>(std::countr_zero(ends));
        fields.field[ends_seen] = std::string_view(start, static_cast<std::size_t>(end - start));
      }
    }
    previous_is_field = (field >> 63) != 0;
  }
  if (ends_seen < starts_seen && ends_seen < max_fields) {  // a field up to the end of the line
    const char* const start = fields.field[ends_seen].data();
    fields.field[ends_seen] =
        std::string_view(start, static_cast<std::size_t>(data + length - start));
  }
  fields.count = starts_seen;
}

enum : unsigned char { digit_class = 1, dot_class = 2, sign_class = 4, other_class = 8 };

constexpr std::array<unsigned char, 256> character_classes = [] {
  std::array<unsigned char, 256> classes{};
  classes.fill(other_class);
  for (char c = '0'; c <= '9'; ++c) classes[static_cast<unsigned char>(c)] = digit_class;
  classes['.'] = dot_class;
  classes['+'] = sign_class;
  classes['-'] = sign_class;
  return classes;
}();

unsigned char class_of(char c) { return character_classes[static_cast<unsigned char>(c)]; }

}  // namespace

void split_fields(std::string_view line, line_fields& fields) noexcept {
  split<false>(line, fields);
}

void split_padded_fields(std::string_view line, line_fields& fields) noexcept {
  split<true>(line, fields);
}

// Equivalent to the grammar: after an optional sign, only digits and at most
// one dot, and the last character a digit (so neither "1." nor "." nor "+").
bool is_decimal_number(std::string_view text) noexcept {
  const std::size_t n = text.size();
  if (n == 0 || class_of(text[n - 1]) != digit_class) return false;
  unsigned dots = 0;
  for (std::size_t i = class_of(text[0]) == sign_class ? 1 : 0; i < n; ++i) {
    const unsigned c = class_of(text[i]);
    if ((c & (sign_class | other_class)) != 0) return false;
    dots += c >> 1;  // 1 for a dot, 0 for a digit
  }
  return dots <= 1;
}

// The same rule on one word, without a branch per character: NDBC's values
// have one to seven characters.
bool is_padded_decimal_number(std::string_view text) noexcept {
  const std::size_t n = text.size();
  if (n == 0 || n > 8) return is_decimal_number(text);
  const std::uint64_t word = load_word(text.data());
  const std::uint64_t inside = high_bits >> (64 - 8 * n);  // the high bit of each byte of text
  const std::uint64_t digits = bytes_in_range(word, '0', '9') & inside;
  const std::uint64_t dots = bytes_equal(word, '.') & inside;
  const std::uint64_t signs = (bytes_equal(word, '+') | bytes_equal(word, '-')) & inside;
  return (digits | dots | signs) == inside       // nothing else
         && (signs & ~std::uint64_t{0x80}) == 0  // a sign only first
         && (dots & (dots - 1)) == 0             // one dot at most
         && (digits >> (8 * n - 1)) == 1;        // a digit last
}

// Sixteen bytes a step where SSE2 is there (every x86-64), else eight with
// the word tests above: the same masks either way.
void classify_padded_line(std::string_view line, line_classes& classes) noexcept {
  const std::size_t n = line.size();
  const char* const data = line.data();
#ifdef QUILLMORE_PREPARE_SSE2
  // Sixteen bytes a step, two steps to a half word: a line of 94 bytes takes
  // six steps, not eight.
  line_classes c;
  const __m128i space_bytes = _mm_set1_epi8(' ');
  const __m128i zero_bytes = _mm_set1_epi8('0');
  const __m128i nine_bytes = _mm_set1_epi8(9);
  const __m128i dot_bytes = _mm_set1_epi8('.');
  const __m128i plus_bytes = _mm_set1_epi8('+');
  const __m128i minus_bytes = _mm_set1_epi8('-');
  const __m128i em_bytes = _mm_set1_epi8('M');
  const auto bits = [](__m128i m, int step) {
    return std::uint32_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))} << (16 * step);
  };
  std::array<std::uint32_t, 4> blank{}, digit{}, dot{}, sign{}, em{};
  for (std::size_t half = 0; 32 * half < n; ++half) {
    std::uint32_t b = 0, d = 0, p = 0, s = 0, m = 0;
    for (int step = 0; step < 2; ++step) {
      const __m128i v = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(data + 32 * half + 16 * static_cast<unsigned>(step)));
      const __m128i from_zero = _mm_sub_epi8(v, zero_bytes);  // a digit is 0 to 9, unsigned
      b |= bits(_mm_cmpeq_epi8(v, space_bytes), step);
      d |= bits(_mm_cmpeq_epi8(_mm_min_epu8(from_zero, nine_bytes), from_zero), step);
      p |= bits(_mm_cmpeq_epi8(v, dot_bytes), step);
      s |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, plus_bytes), _mm_cmpeq_epi8(v, minus_bytes)), step);
      m |= bits(_mm_cmpeq_epi8(v, em_bytes), step);
    }
    blank[half] = b;
    digit[half] = d;
    dot[half] = p;
    sign[half] = s;
    em[half] = m;
  }
  // An x86 is little-endian: two halves in turn make a word.
  std::memcpy(c.blank.data(), blank.data(), sizeof blank);
  std::memcpy(c.digit.data(), digit.data(), sizeof digit);
  std::memcpy(c.dot.data(), dot.data(), sizeof dot);
  std::memcpy(c.sign.data(), sign.data(), sizeof sign);
  std::memcpy(c.em.data(), em.data(), sizeof em);
#else
  line_classes c;
  for (std::size_t at = 0; at < n; at += 8) {
    const std::uint64_t word = load_word(data + at);
    const std::size_t w = at / 64;
    const std::size_t shift = at % 64;
    c.blank[w] |= std::uint64_t{gather(bytes_equal(word, ' '))} << shift;
    c.digit[w] |= std::uint64_t{gather(bytes_in_range(word, '0', '9'))} << shift;
    c.dot[w] |= std::uint64_t{gather(bytes_equal(word, '.'))} << shift;
    c.sign[w] |= std::uint64_t{gather(bytes_equal(word, '+') | bytes_equal(word, '-'))} << shift;
    c.em[w] |= std::uint64_t{gather(bytes_equal(word, 'M'))} << shift;
  }
#endif
  // The bytes read past the end of the line are no part of it.
  const std::array<std::uint64_t, 2> inside = {
      n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1,
      n >= 128  ? ~std::uint64_t{0}
      : n <= 64 ? 0
                : (std::uint64_t{1} << (n - 64)) - 1};
  for (std::size_t w = 0; w < 2; ++w) {
    c.blank[w] &= inside[w];
    c.digit[w] &= inside[w];
    c.dot[w] &= inside[w];
    c.sign[w] &= inside[w];
    c.em[w] &= inside[w];
  }
  classes = c;
}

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
  if (text.empty() || text.size() > 9) return -1;
  int value = 0;
  for (char c : text) {
    if (!is_digit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool is_station_id(std::string_view text) noexcept {
  if (text.size() < 4 || text.size() > 7) return false;
  for (char c : text) {
    const bool alnum = is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

std::string shown_text(std::string_view bytes, std::size_t width) {
  static constexpr char hex[] = "0123456789abcdef";
  static constexpr std::string_view ellipsis = "...";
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
  if (used == bytes.size() && shown.size() <= width) return shown;
  shown.resize(cut);
  shown += ellipsis;
  return shown;
}

}  // namespace ndbc
