// Opening and closing units. Names lose their trailing blanks (only blanks)
// before the system sees them. A file already connected to another unit,
// however its name is written, is refused; "CONIN$", "CONOUT$" and "CONERR$"
// name the console. Output files are opened without emptying them: their old
// content goes at the end of the first write statement.
#include <new>
#include <string>

#include "runtime/failure.hpp"
#include "runtime/platform.hpp"
#include "runtime/unit_table.hpp"

namespace runtime {

namespace {

// Regular files are handed to the system in larger blocks than the console,
// pipes and devices: fewer writes make a whole run a fifth faster, and a
// block still holds whole records only.
constexpr std::size_t file_pending_limit = 64 * 1024;

std::string_view trim_trailing_blanks(std::string_view name) {
  const std::size_t end = name.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
}

std::string quoted_reason(std::string_view before, std::string_view name, std::string_view after) {
  try {
    std::string reason;
    reason.reserve(before.size() + name.size() + after.size());
    reason.append(before).append(name).append(after);
    return reason;
  } catch (const std::bad_alloc&) {
    report_os_error("Memory allocation failed");
  }
}

[[noreturn]] void report_open_refusal(std::int32_t statement, unit_number unit,
                                      std::string_view name, const platform::open_result& refusal) {
  switch (refusal.kind) {
    case platform::error_kind::no_such_file:
      report_failure(statement, unit, quoted_reason("File '", name, "' does not exist"));
    case platform::error_kind::permission_denied:
      report_failure(statement, unit,
                     quoted_reason("Permission denied trying to open file '", name, "'"));
    case platform::error_kind::is_directory:
      report_failure(statement, unit, quoted_reason("'", name, "' is a directory"));
    default:
      report_failure(statement, unit, describe_error(refusal.error));
  }
}

// Steps shared by both opens: enter the unit with an empty name, then refuse
// a file that another connected unit already has.
connection& begin_open(unit_number unit, std::string_view trimmed, std::int32_t statement) {
  connection& conn = enter_unit(unit);
  const platform::file_facts facts = platform::facts_of_name(trimmed);
  if (facts.ok) {
    for (const std::unique_ptr<connection>& other : unit_table()) {
      if (other.get() != &conn && other->has_identity && other->device == facts.device &&
          other->inode == facts.inode) {
        report_failure(statement, unit, "File already opened in another unit");
      }
    }
  }
  return conn;
}

// The console device names. Returns false for any other name.
bool connect_console_device(connection& conn, std::string_view trimmed) {
  if (trimmed == "CONIN$") {
    conn.fd = 0;
    conn.dir = direction::read_only;
  } else if (trimmed == "CONOUT$" || trimmed == "CONERR$") {
    conn.fd = 1;
    conn.dir = direction::write_only;
  } else {
    return false;
  }
  conn.standard_stream = true;
  return true;
}

void complete_connection(connection& conn, std::string_view name) {
  try {
    conn.name.assign(name);
    if (!conn.standard_stream) {
      const platform::file_facts facts = platform::facts_of_fd(conn.fd);
      conn.regular_file = facts.regular;
      conn.has_identity = facts.ok;
      conn.device = facts.device;
      conn.inode = facts.inode;
      conn.endfile = facts.regular && facts.size > 0 ? NO_ENDFILE : AT_ENDFILE;
    } else {
      conn.endfile = NO_ENDFILE;
    }
    conn.buffered = !platform::is_terminal(conn.fd);
    if (conn.dir != direction::read_only) {
      conn.pending_limit = conn.regular_file ? file_pending_limit : console_pending_limit;
      conn.pending.resize(conn.pending_limit);
      conn.record.reserve(record_initial_room);
    }
  } catch (const std::bad_alloc&) {
    report_os_error("Memory allocation failed");
  }
}

}  // namespace

void open_existing_for_reading(unit_number unit, std::string_view name, std::int32_t statement) {
  const std::string_view trimmed = trim_trailing_blanks(name);
  connection& conn = begin_open(unit, trimmed, statement);
  if (!connect_console_device(conn, trimmed)) {
    const platform::open_result opened =
        platform::open_file(trimmed, platform::open_mode::read_only);
    if (opened.error != 0) report_open_refusal(statement, unit, trimmed, opened);
    conn.fd = opened.fd;
    conn.dir = direction::read_only;
    // A directory may open for reading, but it holds no records.
    if (platform::facts_of_fd(conn.fd).directory) {
      platform::open_result refusal;
      refusal.kind = platform::error_kind::is_directory;
      report_open_refusal(statement, unit, trimmed, refusal);
    }
  }
  complete_connection(conn, name);
}

void open_for_writing(unit_number unit, std::string_view name, std::int32_t statement) {
  const std::string_view trimmed = trim_trailing_blanks(name);
  connection& conn = begin_open(unit, trimmed, statement);
  if (!connect_console_device(conn, trimmed)) {
    // Read and write; else read only; else write only. None empties the file.
    platform::open_result opened =
        platform::open_file(trimmed, platform::open_mode::read_write_create);
    conn.dir = direction::read_write;
    if (opened.kind == platform::error_kind::permission_denied ||
        opened.kind == platform::error_kind::read_only_file_system) {
      opened = platform::open_file(trimmed, platform::open_mode::read_only_create);
      conn.dir = direction::read_only;
      if (opened.kind == platform::error_kind::permission_denied) {
        opened = platform::open_file(trimmed, platform::open_mode::write_only_create);
        conn.dir = direction::write_only;
      }
    }
    if (opened.error != 0) report_open_refusal(statement, unit, trimmed, opened);
    conn.fd = opened.fd;
  }
  complete_connection(conn, name);
}

void close_unit(unit_number unit, std::int32_t statement) {
  connection* conn = find_unit(unit);
  if (conn == nullptr) return;
  const int error = write_out(*conn);
  if (!conn->standard_stream) platform::close_fd(conn->fd);
  conn->fd = -1;
  if (error != 0) report_failure(statement, unit, describe_error(error));
  remove_unit(unit);
}

}  // namespace runtime
