// fuzz/prepare_reader_fuzz.cpp
//
// The preparer's NDBC file reader on arbitrary bytes, read observation by
// observation until the end or a failure.
//
// Input layout. Byte 0 picks the read size of the second plain read and of
// the gzip read (1, 2, 3, 7, 64, 4096 or 1 MiB bytes, by byte 0 mod 7); byte
// 1 the size of the gzip members of the compressed copy (0: one member, else
// that many bytes of text per member). The remaining bytes are the file. The
// first read takes 64 KiB at a time, more than libFuzzer's inputs, so it
// sees the whole file at once.
//
// Properties checked on every input:
//   1. Reading the whole file at once and in small reads gives the
//      same transcript: every observation, every bad line and failure with
//      its line, message and text (of a damaged gzip stream, only that it is
//      one: zlib's words for the damage, and how much it inflates before it
//      notices, depend on the input at hand), and the file's summary.
//   2. The gzip copy of the bytes (unless they already start as gzip) gives
//      the same transcript too, with `compressed` set; bytes_read is the size
//      of the file read to its end (and no more than that after a failure).
//   3. Every observation has a possible date and time (a two-digit-year
//      layout gives 1900 to 1999), a station of 4 to 7 letters and digits
//      in hourly2 files only, and values that are empty or follow the number
//      grammar, none of them a yearly layout's sentinel for its column and no
//      PTDY in a yearly layout.
//   4. Messages and texts are printable ASCII only, the texts cut to their
//      width; bad lines come in increasing line order; a NUL failure only
//      when the bytes hold a NUL; `end` and `failed` repeat when asked again.
//   5. Reading every line field by field, never from the masks of its
//      bytes, gives the same transcript too.
//   6. Every file opened is closed again; and the file name facts of the
//      first line hold an upper-case id of 4 to 7 letters and digits, or none.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "harness.hpp"
#include "ndbc/ndbc_fields.hpp"
#include "ndbc/ndbc_file.hpp"

namespace {

bool is_printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

bool is_alnum_id(std::string_view id, bool upper_only) {
  if (id.size() < 4 || id.size() > 7) return false;
  return std::all_of(id.begin(), id.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (!upper_only && c >= 'a' && c <= 'z');
  });
}

// The grammar, spelled out separately from the reader's word-at-a-time check.
bool follows_number_grammar(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t integer_digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++integer_digits;
  if (i == text.size()) return integer_digits > 0;
  if (text[i] != '.') return false;
  ++i;
  std::size_t fraction_digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++fraction_digits;
  return i == text.size() && fraction_digits > 0;
}

// Numeric value of a grammatical number equals a whole number, slowly.
bool numerically_equals(std::string_view text, int whole) {
  std::string copy(text);
  return std::strtod(copy.c_str(), nullptr) == static_cast<double>(whole);
}

int sentinel_of(int q) {
  switch (q) {
    case ndbc::WDIR:
    case ndbc::MWD:
    case ndbc::ATMP:
    case ndbc::WTMP:
    case ndbc::DEWP:
      return 999;
    case ndbc::PRES:
      return 9999;
    case ndbc::PTDY:
      return -1;
    default:
      return 99;
  }
}

bool possible_time(const ndbc::observation& o) {
  static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (o.month < 1 || o.month > 12 || o.day < 1 || o.day > days[o.month - 1]) return false;
  const bool leap = (o.year % 4 == 0 && o.year % 100 != 0) || o.year % 400 == 0;
  if (o.month == 2 && o.day == 29 && !leap) return false;
  return o.year >= 0 && o.year <= 9999 && o.hour >= 0 && o.hour <= 23 && o.minute >= 0 &&
         o.minute <= 59;
}

std::string gzip_of(std::string_view text, std::size_t member_size) {
  std::string out;
  std::size_t at = 0;
  do {
    const std::string_view member =
        member_size == 0 ? text : text.substr(at, std::min(member_size, text.size() - at));
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
      fuzz::fuzz_fail("deflateInit2 refused");
    }
    std::string bytes(deflateBound(&stream, static_cast<uLong>(member.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
    stream.avail_in = static_cast<uInt>(member.size());
    stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
    stream.avail_out = static_cast<uInt>(bytes.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) fuzz::fuzz_fail("deflate did not finish");
    bytes.resize(stream.total_out);
    deflateEnd(&stream);
    out += bytes;
    at += member.size();
  } while (at < text.size());
  return out;
}

struct reading {
  std::string transcript;  // everything the reader said, one line per call
  ndbc::file_summary summary;
  bool ended = false;  // read to its end, not failed
};

reading read_file(std::string_view bytes, std::size_t block_size,
                  ndbc::line_checks checks = ndbc::line_checks::usual) {
  reading r;
  const std::string& name = fuzz::memory_file_name(bytes);
  ndbc::diagnostic why;
  ndbc::ndbc_file_ptr file = ndbc::open_ndbc_file(name, why, block_size, checks);
  if (!file) fuzz::fuzz_fail("a file in memory did not open", why.message);
  std::uint64_t last_bad_line = 0;
  for (;;) {
    ndbc::observation o;
    const ndbc::read_status status = ndbc::next_observation(*file, o, why);
    const ndbc::file_summary& s = ndbc::summary_of(*file);
    char head[96];
    if (status == ndbc::read_status::observation) {
      if (!possible_time(o)) fuzz::fuzz_fail("an observation with an impossible time");
      if (s.kind == ndbc::layout_kind::yearly_1998 && (o.year < 1900 || o.year > 1999)) {
        fuzz::fuzz_fail("a two-digit year outside the 1900s");
      }
      if ((s.kind == ndbc::layout_kind::hourly2) != !o.station.empty() ||
          (!o.station.empty() && !is_alnum_id(o.station, false))) {
        fuzz::fuzz_fail("a station where none belongs, or a bad one", std::string(o.station));
      }
      for (int q = 0; q < ndbc::quantity_count; ++q) {
        const std::string_view v = o.values[static_cast<std::size_t>(q)];
        if (v.empty()) continue;
        if (!follows_number_grammar(v)) fuzz::fuzz_fail("a value that is not a number", v);
        if (ndbc::is_yearly(s.kind) && (q == ndbc::PTDY || numerically_equals(v, sentinel_of(q)))) {
          fuzz::fuzz_fail("a sentinel or a PTDY value in a yearly layout", v);
        }
      }
      std::snprintf(head, sizeof head, "obs %04d-%02d-%02d %02d:%02d", o.year, o.month, o.day,
                    o.hour, o.minute);
      r.transcript += head;
      r.transcript += ' ';
      r.transcript += o.station;
      for (std::string_view v : o.values) {
        r.transcript += ' ';
        r.transcript += v.empty() ? std::string_view("-") : v;
      }
      r.transcript += '\n';
      continue;
    }
    if (!is_printable(why.message) || !is_printable(why.text) ||
        why.text.size() > ndbc::shown_line_width) {
      fuzz::fuzz_fail("a message or text that a terminal should not get", why.message + why.text);
    }
    std::snprintf(head, sizeof head, "%d line %llu: ", static_cast<int>(status),
                  static_cast<unsigned long long>(why.line));
    if (status != ndbc::read_status::end) {
      // Where zlib notices damage, and so its own words for it, depend on how
      // much input it has at hand: only the kind of failure must agree.
      constexpr std::string_view gzip_damage = "truncated or corrupt gzip";
      const std::string message =
          why.message.starts_with(gzip_damage) ? std::string(gzip_damage) : why.message;
      r.transcript += head + message + " | " + why.text + '\n';
    }
    if (status == ndbc::read_status::bad_line) {
      if (why.line <= last_bad_line || why.line > s.lines) {
        fuzz::fuzz_fail("bad lines out of order or past the lines read");
      }
      last_bad_line = why.line;
      continue;
    }
    if (status == ndbc::read_status::failed && why.message.starts_with("not a text file") &&
        bytes.find('\0') == std::string_view::npos && !s.compressed) {
      fuzz::fuzz_fail("a NUL failure without a NUL byte");
    }
    ndbc::observation again;
    ndbc::diagnostic why_again;
    if (ndbc::next_observation(*file, again, why_again) != status) {
      fuzz::fuzz_fail("the end or the failure did not repeat");
    }
    r.summary = s;
    r.ended = status == ndbc::read_status::end;
    char tail[200];
    std::snprintf(tail, sizeof tail,
                  "end status %d empty %d layout %d kind %d headerless %d tide %d lines %llu "
                  "comments %llu blanks %llu\n",
                  static_cast<int>(status), s.empty, s.has_layout, static_cast<int>(s.kind),
                  s.headerless, s.tide_may_be_missing, static_cast<unsigned long long>(s.lines),
                  static_cast<unsigned long long>(s.comment_lines),
                  static_cast<unsigned long long>(s.blank_lines));
    r.transcript += tail;
    return r;
  }
}

// Two transcripts of one file agree when they are equal; or, where the file
// is a damaged gzip stream, when both end in that damage and the lines read
// before it by one are the first lines read by the other: how much zlib
// inflates before it notices damage depends on how much input it has at hand.
bool agree(const std::string& a, const std::string& b) {
  if (a == b) return true;
  constexpr std::string_view damage = "truncated or corrupt gzip";
  const std::size_t at_a = a.find(damage), at_b = b.find(damage);
  if (at_a == std::string::npos || at_b == std::string::npos) return false;
  const std::string before_a = a.substr(0, a.rfind('\n', at_a) + 1);
  const std::string before_b = b.substr(0, b.rfind('\n', at_b) + 1);
  const std::string& shorter = before_a.size() < before_b.size() ? before_a : before_b;
  const std::string& longer = before_a.size() < before_b.size() ? before_b : before_a;
  return longer.compare(0, shorter.size(), shorter) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::prepare_process(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr std::size_t block_sizes[] = {1, 2, 3, 7, 64, 4096, std::size_t{1} << 20};
  const std::size_t small_block = block_sizes[data[0] % 7];
  const std::size_t member_size = data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const int free_fd = fuzz::lowest_free_fd();

  const reading usual = read_file(bytes, std::size_t{1} << 16);
  const reading small = read_file(bytes, small_block);
  if (!agree(small.transcript, usual.transcript)) {
    fuzz::fuzz_fail("reads of another size gave another transcript",
                    "usual:\n" + usual.transcript + "small:\n" + small.transcript);
  }
  if (usual.ended ? usual.summary.bytes_read != bytes.size()
                  : usual.summary.bytes_read > bytes.size()) {
    fuzz::fuzz_fail("bytes_read is not the file's size");
  }
  const reading careful = read_file(bytes, std::size_t{1} << 16, ndbc::line_checks::careful_only);
  if (careful.transcript != usual.transcript) {
    fuzz::fuzz_fail("reading field by field gave another transcript",
                    "usual:\n" + usual.transcript + "field by field:\n" + careful.transcript);
  }
  const bool looks_gzip = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
                          static_cast<unsigned char>(bytes[1]) == 0x8b;
  if (looks_gzip != usual.summary.compressed) fuzz::fuzz_fail("gzip not told by its first bytes");
  if (!looks_gzip) {
    const std::string compressed = gzip_of(bytes, member_size);
    const reading unzipped = read_file(compressed, small_block);
    if (unzipped.transcript != usual.transcript) {
      fuzz::fuzz_fail("the gzip copy gave another transcript",
                      "plain:\n" + usual.transcript + "gzip:\n" + unzipped.transcript);
    }
    if (!unzipped.summary.compressed ||
        (unzipped.ended ? unzipped.summary.bytes_read != compressed.size()
                        : unzipped.summary.bytes_read > compressed.size())) {
      fuzz::fuzz_fail("the gzip copy's summary is wrong");
    }
  }
  if (fuzz::lowest_free_fd() != free_fd) fuzz::fuzz_fail("a file was left open");

  const std::string_view first_line = bytes.substr(0, bytes.find('\n'));
  const ndbc::name_facts facts = ndbc::facts_of_name(first_line);
  if ((facts.kind == ndbc::name_kind::unknown || facts.kind == ndbc::name_kind::hourly)
          ? !facts.station.empty()
          : !is_alnum_id(facts.station, true)) {
    fuzz::fuzz_fail("file name facts with a bad station id", facts.station);
  }
  return 0;
}
