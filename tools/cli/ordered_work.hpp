#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vemra::tool {

// The most threads a run may use: beyond this more threads only cost memory
// and a run would sooner fail to start them than go faster.
inline constexpr std::size_t kMostJobs = 1024;

// Runs `work(i, item)` for every item that `take()` hands out (nothing once
// there are no more; it is called under a lock, never by two threads at
// once) on up to `jobs` threads, and hands each result to `use(i, result)`
// on the calling thread, in the order of i, as soon as it and all before it
// are done. At most `most_waiting` results wait to be used, so memory grows
// neither with the number of items nor with `jobs`; a thread starts only
// when there is an item for it. With one job everything runs on the calling
// thread, as a plain loop.
template <class Result, class Item, class Take, class Work, class Use>
void RunInOrderFrom(Take&& take, std::size_t jobs, Work&& work, Use&& use,
                    std::size_t most_waiting = 4 * kMostJobs) {
  jobs = std::min(jobs, kMostJobs);
  if (jobs <= 1) {
    for (std::size_t i = 0;; ++i) {
      std::optional<Item> item = take();
      if (!item) return;
      use(i, work(i, std::move(*item)));
    }
  }
  // Workers take items a batch at a time and store a batch's results under
  // one lock; each side wakes only whoever can go on (a worker when there is
  // room for a batch, the caller when the result it waits for is in). Taking
  // the lock and waking everyone at every file cost more than the check of a
  // small file. Batches grow with the run, so a short run is still shared.
  constexpr std::size_t kMostBatch = 16;
  const std::size_t window = std::max<std::size_t>(
      std::min<std::size_t>(4 * jobs * kMostBatch, std::max<std::size_t>(most_waiting, 1)), 1);
  std::vector<std::optional<Result>> slots(window);
  std::mutex mutex;
  std::condition_variable room;   // workers wait here for room for a batch
  std::condition_variable ready;  // the caller waits here for result `used`
  std::size_t next = 0;           // the index of the next item taken
  std::size_t used = 0;           // results handed to `use` so far
  std::size_t waiting = 0;        // workers waiting for room
  bool ended = false;             // take() has no more: `next` is the count
  bool stop = false;
  std::exception_ptr failure;
  std::vector<std::thread> threads;
  const auto halt = [&] {
    stop = true;
    room.notify_all();
    ready.notify_all();
  };
  const auto batch_size = [&] {
    return std::clamp<std::size_t>(next / (8 * jobs), 1, std::min(kMostBatch, window));
  };
  const auto has_room = [&] { return next + batch_size() <= used + window; };

  std::function<void()> worker;
  worker = [&] {
    std::vector<std::pair<std::size_t, Item>> items;
    std::vector<std::optional<Result>> results;
    for (;;) {
      items.clear();
      {
        std::unique_lock lock(mutex);
        ++waiting;
        room.wait(lock, [&] { return stop || ended || has_room(); });
        --waiting;
        if (stop || ended) return;
        const std::size_t wanted = batch_size();
        try {
          while (items.size() < wanted) {
            std::optional<Item> item = take();
            if (!item) {
              ended = true;
              // The rest of the workers, and the caller, have nothing left to wait for.
              room.notify_all();
              ready.notify_one();
              break;
            }
            items.emplace_back(next++, std::move(*item));
          }
        } catch (...) {
          if (!failure) failure = std::current_exception();
          halt();
          return;
        }
        if (items.empty()) return;
        // One more thread once this one has found work, up to `jobs`.
        if (!ended && threads.size() < jobs) {
          try {
            threads.emplace_back(worker);
          } catch (const std::system_error&) {
            // The threads there are go on with the work.
          }
        }
      }
      results.resize(items.size());
      try {
        for (std::size_t k = 0; k < items.size(); ++k) {
          results[k].emplace(work(items[k].first, std::move(items[k].second)));
        }
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        halt();
        return;
      }
      std::lock_guard lock(mutex);
      for (std::size_t k = 0; k < items.size(); ++k) {
        slots[items[k].first % window] = std::move(results[k]);
        results[k].reset();
      }
      if (items.front().first == used) ready.notify_one();
    }
  };
  {
    std::lock_guard lock(mutex);
    threads.emplace_back(worker);
  }

  std::exception_ptr use_failure;
  for (;;) {
    std::optional<Result> result;
    {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] {
        return stop || slots[used % window].has_value() || (ended && used == next);
      });
      if (stop || !slots[used % window].has_value()) break;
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
    if (waiting != 0 && !ended && has_room()) room.notify_one();
  }
  {
    // No thread starts after this; the list is left alone from here on.
    std::lock_guard lock(mutex);
    halt();
  }
  for (std::thread& thread : threads) thread.join();
  if (use_failure) std::rethrow_exception(use_failure);
  if (failure) std::rethrow_exception(failure);
}

// The same over the indexes below `count`: `work(i)`, `use(i, result)`.
template <class Result, class Work, class Use>
void RunInOrder(std::size_t count, std::size_t jobs, Work&& work, Use&& use) {
  std::size_t taken = 0;
  RunInOrderFrom<Result, std::size_t>(
      [&]() -> std::optional<std::size_t> {
        if (taken == count) return std::nullopt;
        return taken++;
      },
      jobs, [&](std::size_t i, std::size_t) { return work(i); }, use);
}

}  // namespace vemra::tool
