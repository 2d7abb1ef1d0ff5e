// ndbc/line_source.hpp
//
// The lines of a file, plain or gzip-compressed, told apart by the first two
// bytes (1f 8b), never by the name. Bytes are read in large blocks and lines
// are handed out as views into one buffer, so a line costs no system call and
// no allocation.
//
// A line ends at LF; a CR right before the LF is dropped, so CR LF and LF may
// be mixed in one file. A CR anywhere else is an ordinary byte of the line.
// The last line needs no LF. A gzip file is read across all its members; any
// byte after the last member, or a member cut short, is a failure, so a
// damaged file never passes for a short one. Nothing here prints or exits.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ndbc {

inline constexpr std::size_t default_block_size = std::size_t{1} << 20;
inline constexpr std::size_t max_line_length = std::size_t{1} << 16;
// Readable bytes after the end of every line (their values are of no use), so
// that lines can be scanned a word or a 64-byte block at a time.
inline constexpr std::size_t line_padding = 64;
inline constexpr std::size_t no_nul = static_cast<std::size_t>(-1);

// Bytes of a buffer that are only ever read after being written: allocating
// one does not clear it.
struct byte_buffer {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  char* data() const { return bytes.get(); }
  std::size_t size() const { return capacity; }
  void allocate(std::size_t size) {
    bytes = std::make_unique_for_overwrite<char[]>(size);
    capacity = size;
  }
};

struct line_source {
  int fd = -1;
  bool compressed = false;
  std::size_t block_size = default_block_size;  // bytes per read and per inflate
  bool input_ended = false;                     // the file gave its last byte
  bool stream_ready = false;                    // inflateInit2 done; inflateEnd owed
  bool member_open = false;                     // inside a gzip member that has not ended yet
  bool member_ended = false;  // a member has ended: what follows must be another one
  z_stream stream{};
  byte_buffer input;  // compressed bytes not yet inflated (gzip only)
  byte_buffer text;   // the file's text, then line_padding zero bytes; lines are views into it
  std::size_t text_begin = 0;  // first byte not yet handed out
  std::size_t text_end = 0;
  std::size_t scan_from = 0;      // bytes from text_begin to here hold no LF
  std::size_t next_nul = no_nul;  // index of the first NUL at or after text_begin
  bool at_end = false;            // every byte of the file is in text
  bool damaged = false;           // a read or gzip failure is due after the lines before it
  bool failed = false;
  std::string failure;             // why, once damaged or failed
  std::uint64_t failure_line = 0;  // the line it is about, or 0 (read and gzip failures)
  std::uint64_t bytes_read = 0;    // bytes taken from the file (compressed bytes for gzip)
  std::uint64_t line_number = 0;   // lines handed out so far
};

// Opens `path` and reads its first bytes to tell gzip from plain text.
// On failure returns false with `error` set and nothing left open.
bool open_line_source(line_source& source, const std::string& path, std::string& error,
                      std::size_t block_size = default_block_size);
void close_line_source(line_source& source) noexcept;

enum class line_status { line, end, failed };

struct source_line {
  std::string_view text;  // without LF and without a CR right before it
  bool holds_nul = false;
};

// The next line, valid until the next call. `failed` (a read error, a damaged
// gzip stream, a line longer than max_line_length) sets `error`; the source
// then stays failed. A read error or damaged gzip stream comes after the last
// line whose LF was read before it, wherever the blocks end.
line_status next_line(line_source& source, source_line& line, std::string& error);

}  // namespace ndbc
