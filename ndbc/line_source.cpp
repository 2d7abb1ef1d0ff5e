// prepare/line_source.cpp
//
// Blocks of file bytes (inflated for gzip) go into one text buffer; lines are
// cut from it with memchr. A line that runs past the end of the buffer is
// moved to its front before the next block is read, so the buffer never grows:
// it holds one block plus the longest line allowed.
#include "ndbc/line_source.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "runtime/failure.hpp"
#include "runtime/platform.hpp"

namespace ndbc {
namespace {

namespace platform = runtime::platform;

bool fail(line_source& source, std::string message, std::string& error) {
  source.failed = true;
  source.failure = std::move(message);
  error = source.failure;
  return false;
}

// A read error or a damaged gzip stream: the lines whole before it are still
// handed out, then the failure, so what comes out does not depend on where
// the blocks happen to end.
bool damage(line_source& source, std::string message) {
  source.damaged = true;
  source.failure = std::move(message);
  return false;
}

std::string gzip_damage(std::string_view what) {
  return "truncated or corrupt gzip (" + std::string(what) + ")";
}

// Reads up to `size` bytes at `into`; sets input_ended at the end of the file.
bool read_block(line_source& source, char* into, std::size_t size, std::size_t& count) {
  const platform::io_result result = platform::read_some(source.fd, std::span<char>(into, size));
  if (result.error != 0) {
    return damage(source, "cannot read: " + std::string(runtime::describe_error(result.error)));
  }
  count = result.count;
  source.bytes_read += count;
  if (count == 0) source.input_ended = true;
  return true;
}

std::size_t text_room(const line_source& source) {
  return std::min(source.block_size, source.text.size() - line_padding - source.text_end);
}

bool fill_plain(line_source& source) {
  std::size_t count = 0;
  if (!read_block(source, source.text.data() + source.text_end, text_room(source), count)) {
    return false;
  }
  source.text_end += count;
  return true;
}

// Inflates until at least one byte of text comes out or the file ends. Every
// member must end, and the next byte after a member must start another one.
bool fill_gzip(line_source& source) {
  z_stream& stream = source.stream;
  const std::size_t start = source.text_end;
  while (source.text_end == start) {
    if (stream.avail_in == 0 && !source.input_ended) {
      std::size_t count = 0;
      if (!read_block(source, source.input.data(), source.block_size, count)) return false;
      stream.next_in = reinterpret_cast<Bytef*>(source.input.data());
      stream.avail_in = static_cast<uInt>(count);
    }
    if (stream.avail_in == 0) {
      if (source.member_open) return damage(source, gzip_damage("the stream ends early"));
      return true;
    }
    if (!source.member_open) {
      // Tell a further member from bytes that follow the last one (whatever
      // they are, they are not part of the data).
      if (source.member_ended && static_cast<unsigned char>(stream.next_in[0]) != 0x1f)
        return damage(source, gzip_damage("bytes after the last member"));
      if (inflateReset(&stream) != Z_OK) return damage(source, gzip_damage("reset"));
      source.member_open = true;
    }
    const std::size_t room = text_room(source);
    stream.next_out = reinterpret_cast<Bytef*>(source.text.data() + source.text_end);
    stream.avail_out = static_cast<uInt>(room);
    const int status = inflate(&stream, Z_NO_FLUSH);
    source.text_end += room - stream.avail_out;
    if (status == Z_STREAM_END) {
      source.member_open = false;
      source.member_ended = true;
    } else if (status == Z_BUF_ERROR && stream.avail_in == 0) {
      // Needs more input: read on.
    } else if (status != Z_OK) {
      return damage(source, gzip_damage(stream.msg != nullptr ? stream.msg : "bad data"));
    }
  }
  return true;
}

// Word-at-a-time scans read past the end of the last line; give them bytes
// that were written.
void pad_text(line_source& source) {
  std::memset(source.text.data() + source.text_end, 0, line_padding);
}

void find_nul(line_source& source, std::size_t from) {
  const void* at = from < source.text_end
                       ? std::memchr(source.text.data() + from, 0, source.text_end - from)
                       : nullptr;
  source.next_nul =
      at == nullptr ? no_nul
                    : static_cast<std::size_t>(static_cast<const char*>(at) - source.text.data());
}

bool too_long(line_source& source, std::size_t length, std::string& error) {
  if (length <= max_line_length) return false;
  source.failure_line = source.line_number + 1;
  fail(source,
       "a line longer than " + std::to_string(max_line_length) +
           " bytes: not a file of observations",
       error);
  return true;
}

source_line cut_line(line_source& source, std::size_t end, std::size_t next_begin) {
  source_line line;
  std::size_t length = end - source.text_begin;
  const char* start = source.text.data() + source.text_begin;
  if (length > 0 && start[length - 1] == '\r') --length;
  line.text = std::string_view(start, length);
  if (source.next_nul != no_nul && source.next_nul < end) {
    line.holds_nul = true;
    find_nul(source, next_begin);
  }
  source.text_begin = next_begin;
  source.scan_from = next_begin;
  ++source.line_number;
  return line;
}

}  // namespace

bool open_line_source(line_source& source, const std::string& path, std::string& error,
                      std::size_t block_size) {
  source = line_source{};
  source.block_size = std::max<std::size_t>(block_size, 1);
  const platform::open_result opened = platform::open_file(path, platform::open_mode::read_only);
  if (opened.error != 0) {
    error = "cannot open: " + std::string(runtime::describe_error(opened.error));
    return false;
  }
  source.fd = opened.fd;
  const platform::file_facts facts = platform::facts_of_fd(source.fd);
  if (facts.ok && facts.directory) {
    close_line_source(source);
    error = "cannot read: it is a directory";
    return false;
  }
  try {
    source.text.allocate(source.block_size + max_line_length + 1 + line_padding);
  } catch (const std::bad_alloc&) {
    close_line_source(source);
    error = "cannot read: out of memory for the read buffer";
    return false;
  }
  // The first two bytes decide; a read may give fewer than asked for.
  while (source.text_end < 2 && !source.input_ended) {
    if (!fill_plain(source)) {
      error = source.failure;
      close_line_source(source);
      return false;
    }
  }
  const auto* first = reinterpret_cast<const unsigned char*>(source.text.data());
  source.compressed = source.text_end >= 2 && first[0] == 0x1f && first[1] == 0x8b;
  if (source.compressed) {
    try {
      // Reads of one byte still took two to tell gzip from text.
      source.input.allocate(std::max(source.block_size, source.text_end));
    } catch (const std::bad_alloc&) {
      close_line_source(source);
      error = "cannot read: out of memory for the read buffer";
      return false;
    }
    // The bytes read so far are compressed input; the text starts empty.
    std::memcpy(source.input.data(), source.text.data(), source.text_end);
    source.stream.next_in = reinterpret_cast<Bytef*>(source.input.data());
    source.stream.avail_in = static_cast<uInt>(source.text_end);
    source.text_end = 0;
    if (inflateInit2(&source.stream, 16 + MAX_WBITS) != Z_OK) {
      close_line_source(source);
      error = "cannot read: zlib refused to start";
      return false;
    }
    source.stream_ready = true;
  }
  pad_text(source);
  find_nul(source, 0);
  return true;
}

void close_line_source(line_source& source) noexcept {
  if (source.stream_ready) inflateEnd(&source.stream);
  source.stream_ready = false;
  if (source.fd >= 0) platform::close_fd(source.fd);
  source.fd = -1;
}

line_status next_line(line_source& source, source_line& line, std::string& error) {
  if (source.failed) {
    error = source.failure;
    return line_status::failed;
  }
  for (;;) {
    const std::size_t scan = std::max(source.scan_from, source.text_begin);
    const void* lf = std::memchr(source.text.data() + scan, '\n', source.text_end - scan);
    if (lf != nullptr) {
      const auto end = static_cast<std::size_t>(static_cast<const char*>(lf) - source.text.data());
      if (too_long(source, end - source.text_begin, error)) return line_status::failed;
      line = cut_line(source, end, end + 1);
      return line_status::line;
    }
    if (source.at_end) {
      if (source.damaged) {  // the part of a line before the damage is not a line
        source.failed = true;
        error = source.failure;
        return line_status::failed;
      }
      if (source.text_begin == source.text_end) return line_status::end;
      if (too_long(source, source.text_end - source.text_begin, error)) return line_status::failed;
      line = cut_line(source, source.text_end, source.text_end);  // the last line, without LF
      return line_status::line;
    }
    const std::size_t pending = source.text_end - source.text_begin;
    if (too_long(source, pending, error)) return line_status::failed;
    if (source.text_begin > 0) {
      std::memmove(source.text.data(), source.text.data() + source.text_begin, pending);
      if (source.next_nul != no_nul) source.next_nul -= source.text_begin;
      source.text_begin = 0;
      source.text_end = pending;
    }
    source.scan_from = pending;
    const std::size_t before = source.text_end;
    const bool filled = source.compressed ? fill_gzip(source) : fill_plain(source);
    pad_text(source);
    if (!filled || source.text_end == before) source.at_end = true;
    if (source.next_nul == no_nul) find_nul(source, before);
  }
}

}  // namespace ndbc
