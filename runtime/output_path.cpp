// The output path: whole records, each ended by CR LF, collected in pending
// output and handed to the system in blocks; the one-time cut of old content;
// and the input side's buffer refill. A refusal by the system during a
// statement is reported with that statement's number.
#include <cstring>
#include <new>

#include "runtime/failure.hpp"
#include "runtime/platform.hpp"
#include "runtime/unit_table.hpp"

namespace runtime {

namespace {

// Gives pieces to the system. When it refuses after taking part of them, a
// regular file is cut back to the end of the last whole record it took, so
// that it never ends in a torn record.
int hand_over(connection& conn, std::span<const std::string_view> pieces) {
  const platform::io_result written = platform::write_all(conn.fd, pieces);
  const std::uint64_t start = conn.position;
  conn.position += written.count;
  if (written.error == 0) return 0;
  if (written.count > 0 && conn.regular_file && !conn.standard_stream) {
    // Find the last line feed among the bytes taken; every record ends with one.
    std::size_t kept = 0;
    std::size_t seen = 0;
    for (std::string_view piece : pieces) {
      const std::size_t taken = std::min(piece.size(), written.count - seen);
      const std::size_t lf = piece.substr(0, taken).rfind('\n');
      if (lf != std::string_view::npos) kept = seen + lf + 1;
      seen += taken;
      if (seen == written.count) break;
    }
    if (platform::cut_file(conn.fd, start + kept) == 0) conn.position = start + kept;
  }
  return written.error;
}

}  // namespace

int write_out(connection& conn) {
  if (conn.pending_used == 0) return 0;
  const std::string_view block(conn.pending.data(), conn.pending_used);
  conn.pending_used = 0;
  return hand_over(conn, std::span<const std::string_view>(&block, 1));
}

void emit_record(connection& conn, std::string_view record) {
  const std::size_t piece = record.size() + record_terminator.size();
  if (conn.buffered && conn.pending_used + piece <= conn.pending_limit) {
    char* end = conn.pending.data() + conn.pending_used;
    std::memcpy(end, record.data(), record.size());
    std::memcpy(end + record.size(), record_terminator.data(), record_terminator.size());
    conn.pending_used += piece;
    return;
  }
  if (const int error = write_out(conn); error != 0) {
    report_failure(conn.statement, conn.unit, describe_error(error));
  }
  if (!conn.buffered || piece > direct_write_threshold || piece > conn.pending_limit) {
    const std::string_view pieces[] = {record, record_terminator};
    if (const int error = hand_over(conn, pieces); error != 0) {
      report_failure(conn.statement, conn.unit, describe_error(error));
    }
    return;
  }
  char* end = conn.pending.data();
  std::memcpy(end, record.data(), record.size());
  std::memcpy(end + record.size(), record_terminator.data(), record_terminator.size());
  conn.pending_used = piece;
}

void cut_after_first_write(connection& conn) {
  int error = write_out(conn);
  if (error == 0 && conn.regular_file) {
    std::uint64_t offset = 0;
    error = platform::current_offset(conn.fd, offset);
    if (error == 0) error = platform::cut_file(conn.fd, offset);
  }
  if (error != 0) report_failure(conn.statement, conn.unit, describe_error(error));
  conn.endfile = AT_ENDFILE;
}

int refill_input(input_cursor& in) {
  if (in.exhausted) return -1;
  connection& conn = *in.owner;
  if (conn.input_buffer.empty()) {
    try {
      conn.input_buffer.resize(input_buffer_size + input_buffer_padding);
    } catch (const std::bad_alloc&) {
      report_os_error("Memory allocation failed");
    }
  }
  char* const buffer = conn.input_buffer.data();
  const platform::io_result got =
      platform::read_some(conn.fd, std::span<char>(buffer, input_buffer_size));
  if (got.error != 0) report_failure(conn.statement, conn.unit, describe_error(got.error));
  if (got.count == 0) {
    in.exhausted = true;
    in.next = in.end = buffer;
    return -1;
  }
  in.next = buffer + 1;
  in.end = buffer + got.count;
  ++in.fills;
  return static_cast<unsigned char>(buffer[0]);
}

}  // namespace runtime
