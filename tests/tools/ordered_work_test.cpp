// Results of parallel work handed on in order, whatever the number of jobs
// and however long each piece takes; failures on either side end it cleanly.
#include "tools/cli/ordered_work.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vemra::test {
namespace {

// Uneven work, so that later pieces often finish first.
void Busy(std::size_t i) {
  if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50 + i % 13 * 20));
}

TEST(RunInOrder, HandsOnEveryResultInOrder) {
  for (const std::size_t count : {0u, 1u, 2u, 17u, 1000u}) {
    for (const std::size_t jobs : {1u, 2u, 3u, 8u, 33u}) {
      std::vector<std::size_t> seen;
      tool::RunInOrder<std::size_t>(
          count, jobs,
          [](std::size_t i) {
            Busy(i);
            return i * 3;
          },
          [&](std::size_t i, std::size_t result) {
            EXPECT_EQ(result, i * 3);
            seen.push_back(i);
          });
      ASSERT_EQ(seen.size(), count) << jobs << " jobs";
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i], i) << jobs << " jobs";
    }
  }
}

TEST(RunInOrder, AFailureOnEitherSideEndsTheRunAndIsRethrown) {
  for (const std::size_t jobs : {1u, 4u}) {
    EXPECT_THROW(tool::RunInOrder<int>(
                     500, jobs,
                     [](std::size_t i) {
                       Busy(i);
                       if (i == 321) throw std::runtime_error("work");
                       return 0;
                     },
                     [](std::size_t, int) {}),
                 std::runtime_error);
    std::size_t used = 0;
    EXPECT_THROW(tool::RunInOrder<int>(
                     500, jobs,
                     [](std::size_t i) {
                       Busy(i);
                       return 0;
                     },
                     [&](std::size_t i, int) {
                       ++used;
                       if (i == 123) throw std::runtime_error("use");
                     }),
                 std::runtime_error);
    EXPECT_EQ(used, 124u);
  }
}

// Items from a stream whose length nobody knows beforehand; a run never
// starts more threads than it has items, and never more than kMostJobs,
// whatever `jobs` asks for (a huge -j once took gigabytes, or overflowed).
TEST(RunInOrderFrom, ThreadsAreBoundedByTheItemsAndTheMost) {
  for (const std::size_t count : {0u, 1u, 2u, 300u}) {
    for (const std::size_t jobs :
         std::initializer_list<std::size_t>{2, 1000000, std::numeric_limits<std::size_t>::max() / 8,
                                            std::numeric_limits<std::size_t>::max()}) {
      std::size_t given = 0;
      std::set<std::thread::id> threads;
      std::vector<std::size_t> seen;
      tool::RunInOrderFrom<std::size_t, std::size_t>(
          [&]() -> std::optional<std::size_t> {
            threads.insert(std::this_thread::get_id());  // take() runs under the run's lock
            if (given == count) return std::nullopt;
            return given++ * 10;
          },
          jobs,
          [&](std::size_t i, std::size_t item) {
            Busy(i);
            return item + 1;
          },
          [&](std::size_t i, std::size_t result) {
            EXPECT_EQ(result, i * 10 + 1);
            seen.push_back(i);
          });
      ASSERT_EQ(seen.size(), count);
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i], i);
      // One more may start before the stream is known to have ended.
      EXPECT_LE(threads.size(), count + 1) << count << " items";
      EXPECT_LE(threads.size(), tool::kMostJobs);
    }
  }
}

}  // namespace
}  // namespace vemra::test
