#pragma once

#include <algorithm>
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
  // Workers take indexes a batch at a time and store a batch's results under
  // one lock; each side wakes only whoever can go on (a worker when there is
  // room for a batch, the caller when the result it waits for is in). Taking
  // the lock and waking everyone at every file cost more than the check of a
  // small file.
  const std::size_t batch = std::clamp<std::size_t>(count / (8 * jobs), 1, 16);
  const std::size_t window = 4 * jobs * batch;
  std::vector<std::optional<Result>> slots(window);
  std::mutex mutex;
  std::condition_variable room;   // workers wait here for room for a batch
  std::condition_variable ready;  // the caller waits here for result `used`
  std::size_t next = 0;           // the next index a worker takes
  std::size_t used = 0;           // results handed to `use` so far
  std::size_t waiting = 0;        // workers waiting for room
  bool stop = false;
  std::exception_ptr failure;
  const auto halt = [&] {
    stop = true;
    room.notify_all();
    ready.notify_all();
  };
  const auto has_room = [&] { return next + std::min(batch, count - next) <= used + window; };

  const auto worker = [&] {
    std::vector<std::optional<Result>> results(batch);
    for (;;) {
      std::size_t first = 0;
      std::size_t taken = 0;
      {
        std::unique_lock lock(mutex);
        ++waiting;
        room.wait(lock, [&] { return stop || next >= count || has_room(); });
        --waiting;
        if (stop || next >= count) return;
        first = next;
        taken = std::min(batch, count - next);
        next += taken;
        // The rest of the workers have nothing left to wait for.
        if (next >= count) room.notify_all();
      }
      try {
        for (std::size_t k = 0; k < taken; ++k) results[k].emplace(work(first + k));
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        halt();
        return;
      }
      std::lock_guard lock(mutex);
      for (std::size_t k = 0; k < taken; ++k) {
        slots[(first + k) % window] = std::move(results[k]);
        results[k].reset();
      }
      if (first == used) ready.notify_one();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < std::min(jobs, count); ++t) threads.emplace_back(worker);

  std::exception_ptr use_failure;
  while (used < count) {
    std::optional<Result> result;
    {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return stop || slots[used % window].has_value(); });
      if (stop) break;
      result = std::move(slots[used % window]);
      slots[used % window].reset();
    }
    try {
      use(used, std::move(*result));
    } catch (...) {
      use_failure = std::current_exception();
    }
    std::lock_guard lock(mutex);
    ++used;
    if (use_failure) {
      halt();
      break;
    }
    if (waiting != 0 && next < count && has_room()) room.notify_one();
  }
  for (std::thread& thread : threads) thread.join();
  if (use_failure) std::rethrow_exception(use_failure);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vemra::tool
