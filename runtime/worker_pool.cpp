// runtime/worker_pool.cpp
#include "runtime/worker_pool.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace runtime {

// Each thread runs `work` once, then takes the lock to count itself done and wake the caller, so
// `running` reaches zero only after every `work` call has returned.
void run_workers(std::size_t threads, const std::function<void()>& work,
                 const std::function<void()>& tick) {
  std::mutex lock;
  std::condition_variable finished;
  std::size_t running = threads;
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      work();
      std::lock_guard<std::mutex> guard(lock);
      --running;
      finished.notify_all();
    });
  {
    std::unique_lock<std::mutex> guard(lock);
    while (running != 0) {
      // The 250 ms timeout makes `tick` run about four times a second even when no thread
      // finishes. Since `tick` runs after every wake, it runs once more after the last thread
      // counts itself done, before the loop sees zero. It runs with the lock held, so a finishing
      // thread waits for it.
      finished.wait_for(guard, std::chrono::milliseconds(250));
      tick();
    }
  }
  // Joined only after the lock is released, because each thread's last step takes that lock.
  for (std::thread& t : pool) t.join();
}

}  // namespace runtime
