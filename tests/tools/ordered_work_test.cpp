// Results of parallel work handed on in order, whatever the number of jobs
// and however long each piece takes; failures on either side end it cleanly.
#include "tools/cli/ordered_work.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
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

}  // namespace
}  // namespace vemra::test
