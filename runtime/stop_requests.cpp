// runtime/stop_requests.cpp
#include "runtime/stop_requests.hpp"

#include <atomic>

#include "runtime/system_services.hpp"

namespace runtime {

namespace {

std::atomic<int> stop_status{0};

void note_stop(int status) {
  int expected = 0;
  // Only the first request sets the status, so a SIGTERM after a SIGINT still leaves 130; the
  // child is signalled on every request.
  stop_status.compare_exchange_strong(expected, status);
  platform::stop_child();
}

}  // namespace

void catch_stop_requests() { platform::on_stop_request(note_stop); }

int stop_requested() noexcept { return stop_status.load(std::memory_order_relaxed); }

}  // namespace runtime
