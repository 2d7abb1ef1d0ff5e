// runtime/stop_requests.hpp
//
// SIGINT and SIGTERM (Ctrl-C on Windows) are noted, not obeyed at once: a run
// that writes a directory or fetches files looks at them where it can stop
// cleanly. A child process being waited for is stopped with the same signal.
#pragma once

namespace runtime {

void catch_stop_requests();
// 0, or the status the run ends with (130 for SIGINT, 143 for SIGTERM).
int stop_requested() noexcept;

}  // namespace runtime
