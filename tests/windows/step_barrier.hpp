#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vemra::test {

// Holds a fixed number of threads until all of them arrived, as often as
// asked. The generation is read and changed under the lock, so a thread
// woken late cannot miss the step it waited for. It replaces std::barrier:
// that one (and std::latch, std::counting_semaphore and atomic::wait) waits
// through this toolchain's fallback for targets without futex, which checks
// its counter and then waits without checking again under the lock, and so
// can miss the wake-up and hang.
class StepBarrier {
 public:
  explicit StepBarrier(std::size_t threads) : threads_(threads) {}
  StepBarrier(const StepBarrier&) = delete;
  StepBarrier& operator=(const StepBarrier&) = delete;

  void ArriveAndWait() {
    std::unique_lock lock(mutex_);
    const std::size_t generation = generation_;
    if (++arrived_ == threads_) {
      arrived_ = 0;
      ++generation_;
      lock.unlock();
      all_arrived_.notify_all();
      return;
    }
    all_arrived_.wait(lock, [&] { return generation_ != generation; });
  }

 private:
  const std::size_t threads_;
  std::mutex mutex_;
  std::condition_variable all_arrived_;
  std::size_t arrived_ = 0;
  std::size_t generation_ = 0;
};

}  // namespace vemra::test
