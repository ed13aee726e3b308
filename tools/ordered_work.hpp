#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vemra::tool {

// Runs `work(i)` for every i below `count` on `jobs` threads and hands each
// result to `use` on the calling thread, in the order of i, as soon as it and
// all before it are done. At most a few results per thread wait to be used,
// so memory does not grow with `count`. With one job everything runs on the
// calling thread, as a plain loop.
template <class Result, class Work, class Use>
void RunInOrder(std::size_t count, std::size_t jobs, Work&& work, Use&& use) {
  if (jobs <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) use(i, work(i));
    return;
  }
  const std::size_t window = 4 * jobs;
  std::vector<std::optional<Result>> slots(window);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;  // the next index a worker takes
  std::size_t used = 0;  // results handed to `use` so far
  bool stop = false;
  std::exception_ptr failure;

  const auto worker = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || next >= count || next < used + window; });
        if (stop || next >= count) return;
        i = next++;
      }
      std::optional<Result> result;
      try {
        result.emplace(work(i));
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
        changed.notify_all();
        return;
      }
      std::lock_guard lock(mutex);
      slots[i % window] = std::move(result);
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < std::min(jobs, count); ++t) threads.emplace_back(worker);

  std::exception_ptr use_failure;
  while (used < count) {
    std::optional<Result> ready;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return stop || slots[used % window].has_value(); });
      if (stop) break;
      ready = std::move(slots[used % window]);
      slots[used % window].reset();
    }
    try {
      use(used, std::move(*ready));
    } catch (...) {
      use_failure = std::current_exception();
    }
    std::lock_guard lock(mutex);
    ++used;
    if (use_failure) stop = true;
    changed.notify_all();
    if (use_failure) break;
  }
  for (std::thread& thread : threads) thread.join();
  if (use_failure) std::rethrow_exception(use_failure);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vemra::tool
