// imeds/file_reading.hpp
//
// Reading a text file, or a stretch of one, as lines through a buffer of a
// fixed size: one system read per megabyte, none per line. A line longer
// than the buffer is refused rather than grown into.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace imeds {

constexpr std::uint64_t unlimited_length = std::numeric_limits<std::uint64_t>::max();

class open_file {
 public:
  explicit open_file(const std::string& path);  // throws input_failure naming the file
  ~open_file();
  open_file(const open_file&) = delete;
  open_file& operator=(const open_file&) = delete;

  const std::string& path() const { return path_; }
  std::FILE* stream() const { return stream_; }
  void seek(std::uint64_t offset);
  // Its size now, or unlimited_length when it cannot be told (a pipe).
  std::uint64_t size();

 private:
  std::string path_;
  std::FILE* stream_ = nullptr;
};

class line_source {
 public:
  static constexpr std::size_t buffer_size = std::size_t{1} << 20;

  // The lines of bytes [offset, offset + length) of the file, the first
  // numbered first_line.
  line_source(open_file& file, std::uint64_t offset, std::uint64_t length,
              std::uint64_t first_line);
  ~line_source();
  line_source(const line_source&) = delete;
  line_source& operator=(const line_source&) = delete;

  // The next line without its LF or CR LF; false at the end.
  bool next(std::string_view& line) {
    const char* start = buffer_.get() + begin_;
    const std::size_t available = end_ - begin_;
    const void* found = available == 0 ? nullptr : std::memchr(start, '\n', available);
    if (found == nullptr) return next_after_fill(line);
    const char* stop = static_cast<const char*>(found);
    line_offset_ = base_ + begin_;
    begin_ = static_cast<std::size_t>(stop + 1 - buffer_.get());
    if (stop > start && stop[-1] == '\r') --stop;
    line = std::string_view(start, static_cast<std::size_t>(stop - start));
    ++line_number_;
    return true;
  }

  std::uint64_t line_number() const { return line_number_; }    // of the line returned last
  std::uint64_t line_offset() const { return line_offset_; }    // where it begins in the file
  std::uint64_t next_offset() const { return base_ + begin_; }  // where the next one begins

 private:
  bool next_after_fill(std::string_view& line);
  bool fill();

  open_file& file_;
  std::unique_ptr<char[]> buffer_;  // not cleared: only bytes read are looked at
  std::size_t capacity_;
  std::size_t begin_ = 0;  // first byte not yet returned
  std::size_t end_ = 0;    // past the last byte read
  std::uint64_t base_;     // file offset of buffer_[0]
  std::uint64_t remaining_;
  std::uint64_t line_number_;
  std::uint64_t line_offset_ = 0;
};

}  // namespace imeds
