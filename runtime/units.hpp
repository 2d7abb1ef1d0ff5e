// runtime/units.hpp
//
// The unit table: unit numbers and the connections bound to them. Every file,
// the console and standard error are reached through a connection; nothing else
// in the program touches a file descriptor. Opens, transfers and closes that
// fail end the process here (failure.hpp) and never return an error.
//
// Output reaches a connection as whole records: emit_record appends CR LF and
// adds the record to the pending output, which is handed to the system in
// blocks of whole records. Input is taken from a buffer through its cursor
// (input_cursor.hpp), with no system call per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/input_cursor.hpp"

namespace runtime {

using unit_number = std::int32_t;

constexpr unit_number error_unit = 0;
constexpr unit_number input_unit = 5;
constexpr unit_number console_unit = 6;

enum class direction { read_only, write_only, read_write };
enum class transfer { read, write };

constexpr std::size_t console_pending_limit = 8192;
constexpr std::size_t direct_write_threshold = 4096;
constexpr std::size_t record_initial_room = 512;

struct connection {
  unit_number unit = 0;
  std::string name;  // as the caller gave it; empty while its open is under way
  direction dir = direction::read_only;
  endfile_state endfile = NO_ENDFILE;
  int fd = -1;
  bool standard_stream = false;  // never closed at the system level
  bool buffered = true;          // false on a terminal: one write per record
  bool regular_file = false;     // only regular files are cut
  std::uint64_t device = 0;      // file identity, for the already-connected test
  std::uint64_t inode = 0;
  bool has_identity = false;
  std::int32_t statement = 0;  // of the transfer in progress, for failure reports

  // Output.
  std::size_t pending_limit = console_pending_limit;
  std::vector<char> pending;     // sized to pending_limit at open
  std::size_t pending_used = 0;  // whole records not yet given to the system
  std::uint64_t position = 0;    // bytes this connection has handed to the system
  std::string record;            // the record in progress

  // Input.
  std::vector<char> input_buffer;  // sized at the first fill
  input_cursor input;              // its owner is this connection
};

// Start-up: standard streams that are closed are opened on /dev/null, then
// units 0, 5 and 6 are connected.
void init_units();

// The connection of a unit, or nullptr when the unit is not connected.
connection* find_unit(unit_number unit);

void open_existing_for_reading(unit_number unit, std::string_view name, std::int32_t statement);
void open_for_writing(unit_number unit, std::string_view name, std::int32_t statement);

// Writes out the pending output and closes the file. A refused write is
// reported with the statement number; closing a unit that is not connected
// does nothing.
void close_unit(unit_number unit, std::int32_t statement);

// Finds the unit's connection for a read or write statement and checks that
// its direction allows the transfer.
connection& begin_transfer(unit_number unit, std::int32_t statement, transfer kind);

// Appends CR LF to the record and passes it to the connection's output path.
void emit_record(connection& conn, std::string_view record);

constexpr std::string_view record_terminator = "\r\n";

// Room for a record of `length` bytes and its CR LF at the end of the
// pending output, where a caller may compose the record in place, or
// nullptr when the record must go through emit_record (unbuffered output,
// or not enough room left). commit_record then adds the CR LF and counts
// the record as pending, exactly as emit_record would have.
inline char* record_room(connection& conn, std::size_t length) {
  if (!conn.buffered ||
      conn.pending_used + length + record_terminator.size() > conn.pending_limit) {
    return nullptr;
  }
  return conn.pending.data() + conn.pending_used;
}

inline void commit_record(connection& conn, std::size_t length) {
  char* end = conn.pending.data() + conn.pending_used + length;
  end[0] = record_terminator[0];
  end[1] = record_terminator[1];
  conn.pending_used += length + record_terminator.size();
}

// The one-time cut: on a connection still NO_ENDFILE, writes out the pending
// output and cuts a regular file after it.
void cut_after_first_write(connection& conn);
inline void end_write_statement(connection& conn) {
  if (conn.endfile == NO_ENDFILE) cut_after_first_write(conn);
}

// begin_transfer for a read statement: the input of the unit's connection.
input_cursor& begin_input(unit_number unit, std::int32_t statement);

// Normal termination: writes out and closes every unit still connected and
// ends the process with status 0, or 2 when pending output was refused.
[[noreturn]] void terminate_normally();

}  // namespace runtime
