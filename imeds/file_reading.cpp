/*
 * Reads a file stretch by stretch and hands out its lines. open_file holds a stream opened in
 * binary mode and reports failures to open, seek or read as input_failure with the path and the
 * system's description. line_source seeks to its stretch's offset and fills a buffer at most
 * length bytes at a time, with an unread tail moved to the front on each refill. A line without LF
 * at the stretch's end is still returned. Full-size buffers pass through one spare slot per thread
 * instead of being freed.
 */
#include "imeds/file_reading.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "imeds/series.hpp"
#include "runtime/platform.hpp"

namespace imeds {

namespace {

[[noreturn]] void fail_system(const std::string& path, std::string_view doing, int error) {
  throw input_failure(path + ": cannot " + std::string(doing) + ": " +
                      std::string(runtime::platform::describe_error(error)));
}

}  // namespace

open_file::open_file(const std::string& path) : path_(path) {
  // errno is cleared first so that the error reported is the one fopen leaves.
  errno = 0;
  stream_ = std::fopen(path.c_str(), "rb");
  if (stream_ == nullptr) fail_system(path, "be opened", errno);
}

open_file::~open_file() {
  if (stream_ != nullptr) std::fclose(stream_);
}

// Leaves the stream at the end of the file; line_source's constructor seeks back before reading. A
// failed seek or tell gives unlimited_length.
std::uint64_t open_file::size() {
#if defined(_WIN32)
  const bool ended = _fseeki64(stream_, 0, SEEK_END) == 0;
  const long long at = ended ? _ftelli64(stream_) : -1;
#else
  const bool ended = fseeko(stream_, 0, SEEK_END) == 0;
  const off_t at = ended ? ftello(stream_) : -1;
#endif
  return at < 0 ? unlimited_length : static_cast<std::uint64_t>(at);
}

void open_file::seek(std::uint64_t offset) {
#if defined(_WIN32)
  const int status = _fseeki64(stream_, static_cast<long long>(offset), SEEK_SET);
#else
  const int status = fseeko(stream_, static_cast<off_t>(offset), SEEK_SET);
#endif
  if (status != 0) fail_system(path_, "be read", errno);
}

namespace {

// As much as the stretch needs, up to the buffer's size.
std::size_t capacity_for(std::uint64_t length) {
  // The extra byte keeps a whole short stretch from filling the buffer: length 10 gives capacity
  // 11, so 10 kept bytes never meet the too-long check in fill.
  return length < line_source::buffer_size ? static_cast<std::size_t>(length) + 1
                                           : line_source::buffer_size;
}

// A full-size buffer kept for the thread's next line source, so that reading
// station after station does not take fresh pages from the system each time.
thread_local std::unique_ptr<char[]> spare_buffer;

std::unique_ptr<char[]> take_buffer(std::size_t capacity) {
  // Only a full-size request can reuse the spare; smaller buffers are always new.
  if (capacity == line_source::buffer_size && spare_buffer) return std::move(spare_buffer);
  return std::unique_ptr<char[]>(new char[capacity]);
}

}  // namespace

line_source::line_source(open_file& file, std::uint64_t offset, std::uint64_t length,
                         std::uint64_t first_line)
    : file_(file),
      buffer_(take_buffer(capacity_for(length))),
      capacity_(capacity_for(length)),
      base_(offset),
      remaining_(length),
      line_number_(first_line - 1) {
  file_.seek(offset);
}

line_source::~line_source() {
  // A second full-size buffer is freed when the spare slot is already taken.
  if (capacity_ == buffer_size && !spare_buffer) spare_buffer = std::move(buffer_);
}

bool line_source::next_after_fill(std::string_view& line) {
  for (;;) {
    const std::size_t available = end_ - begin_;
    const char* start = buffer_.get() + begin_;
    const void* found = available == 0 ? nullptr : std::memchr(start, '\n', available);
    if (found != nullptr) return next(line);
    if (!fill()) break;
  }
  if (begin_ == end_) return false;
  // The last line, without a line end.
  const char* start = buffer_.get() + begin_;
  const char* stop = buffer_.get() + end_;
  line_offset_ = base_ + begin_;
  begin_ = end_;
  // begin_ < end_ here, so stop[-1] is in the buffer; a trailing CR is dropped as for CRLF lines.
  if (stop[-1] == '\r') --stop;
  line = std::string_view(start, static_cast<std::size_t>(stop - start));
  ++line_number_;
  return true;
}

bool line_source::fill() {
  if (remaining_ == 0) return false;
  const std::size_t kept = end_ - begin_;
  // A full buffer with no LF means one line exceeds the buffer.
  if (kept == capacity_)
    fail_at_line(file_.path(), line_number_ + 1, "a line longer than 1 MiB",
                 std::string_view(buffer_.get(), std::min<std::size_t>(200, kept)));
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
    // base_ advances with the shift so base_ + begin_ stays the file offset.
    base_ += begin_;
    begin_ = 0;
    end_ = kept;
  }
  std::size_t wanted = capacity_ - end_;
  if (remaining_ < wanted) wanted = static_cast<std::size_t>(remaining_);
  errno = 0;
  const std::size_t count = std::fread(buffer_.get() + end_, 1, wanted, file_.stream());
  if (count < wanted) {
    if (std::ferror(file_.stream())) fail_system(file_.path(), "be read", errno);
    // Later fills return false at once.
    remaining_ = 0;  // the end of the file
  } else if (remaining_ != unlimited_length) {
    remaining_ -= count;
  }
  end_ += count;
  return count > 0;
}

}  // namespace imeds
