// runtime/worker_pool.hpp
//
// Runs `work` once on each of `threads` threads (each takes its items itself,
// from a counter of the caller's) while the calling thread calls `tick`
// about four times a second, and once more when every thread has returned.
// `work` must not throw.
#pragma once

#include <cstddef>
#include <functional>

namespace runtime {

void run_workers(std::size_t threads, const std::function<void()>& work,
                 const std::function<void()>& tick);

}  // namespace runtime
