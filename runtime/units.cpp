/*
 * Keeps the run's connected units: unit_table owns every connection, and numbers 0 to 31 are also
 * reached through a fixed index of raw pointers that each entry and removal keeps in step with the
 * table. init_units clears both, then connects standard input, output and error. Transfers start
 * in begin_transfer, which finds the unit and refuses a direction it was not opened for. The
 * failure reports here end the process instead of returning.
 */
#include "runtime/units.hpp"

#include <algorithm>
#include <new>

#include "runtime/failure.hpp"
#include "runtime/platform.hpp"
#include "runtime/unit_table.hpp"

namespace runtime {

std::vector<std::unique_ptr<connection>>& unit_table() {
  // A function-local static, so the table exists from the first call on.
  static std::vector<std::unique_ptr<connection>> table;
  return table;
}

namespace {

// The units the run uses are small numbers; their connections are also kept
// by number, so a transfer finds its unit without a search.
constexpr unit_number indexed_units = 32;
connection* unit_index[indexed_units] = {};

}  // namespace

connection* find_unit(unit_number unit) {
  // Numbers below 0 or from 32 up are found by a linear search; in the index, null means not
  // connected.
  if (unit >= 0 && unit < indexed_units) return unit_index[unit];
  for (const std::unique_ptr<connection>& c : unit_table()) {
    if (c->unit == unit) return c.get();
  }
  return nullptr;
}

connection& enter_unit(unit_number unit) {
  try {
    auto conn = std::make_unique<connection>();
    conn->unit = unit;
    // The connection sits on the heap behind a unique_ptr, so the owner pointer and the index
    // entry stay valid when the table's vector grows.
    conn->input.owner = conn.get();
    unit_table().push_back(std::move(conn));
    connection& entered = *unit_table().back();
    if (unit >= 0 && unit < indexed_units) unit_index[unit] = &entered;
    return entered;
  } catch (const std::bad_alloc&) {
    report_os_error("Memory allocation failed");
  }
}

void remove_all_units() {
  unit_table().clear();
  // Clearing the table destroys every connection, so the index is nulled to leave no pointer to
  // freed storage.
  for (connection*& entry : unit_index) entry = nullptr;
}

void remove_unit(unit_number unit) {
  // The index slot is nulled, then every connection with this number is erased from the table.
  if (unit >= 0 && unit < indexed_units) unit_index[unit] = nullptr;
  auto& table = unit_table();
  table.erase(
      std::remove_if(table.begin(), table.end(),
                     [unit](const std::unique_ptr<connection>& c) { return c->unit == unit; }),
      table.end());
}

namespace {

void connect_standard_stream(unit_number unit, int fd, const char* name, direction dir) {
  connection& conn = enter_unit(unit);
  conn.name = name;
  conn.fd = fd;
  conn.dir = dir;
  conn.standard_stream = true;
  // buffered is false when the descriptor is a terminal, and true for a file or a pipe.
  conn.buffered = !platform::is_terminal(fd);
  // Standard output is never cut; it starts as if its end had been reached.
  conn.endfile = AT_ENDFILE;
  if (dir == direction::write_only) {
    // Output streams get their pending area sized to console_pending_limit and their record room
    // reserved before any write.
    conn.pending.resize(console_pending_limit);
    conn.pending_limit = console_pending_limit;
    conn.record.reserve(record_initial_room);
  }
}

}  // namespace

void init_units() {
  // Floating-point exceptions are masked and the standard streams made sure of before descriptors
  // 0, 1 and 2 are connected.
  platform::mask_floating_point_exceptions();
  platform::ensure_standard_streams();
  remove_all_units();
  report_in_progress() = false;
  connect_standard_stream(input_unit, 0, "stdin", direction::read_only);
  connect_standard_stream(console_unit, 1, "stdout", direction::write_only);
  connect_standard_stream(error_unit, 2, "stderr", direction::write_only);
}

connection& begin_transfer(unit_number unit, std::int32_t statement, transfer kind) {
  connection* conn = find_unit(unit);
  // conn is used right after this, which holds only because the report does not return.
  if (conn == nullptr) report_failure(statement, unit, "Unit is not connected");
  conn->statement = statement;
  if (kind == transfer::write && conn->dir == direction::read_only) {
    report_failure(statement, unit, "Cannot write to file opened for READ");
  }
  if (kind == transfer::read && conn->dir == direction::write_only) {
    report_failure(statement, unit, "Cannot read from file opened for WRITE");
  }
  return *conn;
}

input_cursor& begin_input(unit_number unit, std::int32_t statement) {
  return begin_transfer(unit, statement, transfer::read).input;
}

// The end-of-file state lives on the connection, reached from the cursor through owner, which
// enter_unit set.
endfile_state end_state(const input_cursor& in) { return in.owner->endfile; }

void set_end_state(input_cursor& in, endfile_state state) { in.owner->endfile = state; }

}  // namespace runtime
