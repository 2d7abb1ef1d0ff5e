// Termination, normal or after a failure report: every unit still connected
// is written out and closed, the console included, then the process ends.
// Output files are never removed.
#include "runtime/failure.hpp"
#include "runtime/platform.hpp"
#include "runtime/unit_table.hpp"

namespace runtime {

namespace {

void close_connection_quietly(connection& conn) {
  if (!conn.standard_stream && conn.fd >= 0) platform::close_fd(conn.fd);
  conn.fd = -1;
}

}  // namespace

void terminate_normally() {
  int status = status_ok;
  for (const std::unique_ptr<connection>& conn : unit_table()) {
    const int error = write_out(*conn);
    if (error != 0 && status == status_ok) {
      // The first refusal is reported; the other units are still closed.
      report_refused_output_at_termination(error);
      status = status_failure;
    }
    close_connection_quietly(*conn);
  }
  remove_all_units();
  platform::exit_process(status);
}

void terminate_after_failure(int status) {
  for (const std::unique_ptr<connection>& conn : unit_table()) {
    write_out(*conn);
    close_connection_quietly(*conn);
  }
  remove_all_units();
  platform::exit_process(status);
}

}  // namespace runtime
