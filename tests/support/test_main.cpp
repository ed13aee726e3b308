// The main of the GoogleTest suites: a skipped test fails the run unless
// VEMRA_ALLOW_SKIP=1 allows it. A skip that is allowed prints the marker that
// ctest counts as a skip (SKIP_REGULAR_EXPRESSION, tests/CMakeLists.txt);
// GoogleTest's own "[  SKIPPED ]" would let ctest pass the run as skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const int skipped = testing::UnitTest::GetInstance()->skipped_test_count();
  if (status != 0 || skipped == 0) return status;
  const char* allow = std::getenv("VEMRA_ALLOW_SKIP");
  if (allow != nullptr && std::strcmp(allow, "1") == 0) {
    std::printf("VEMRA-SKIP-ALLOWED: %d test(s) skipped (VEMRA_ALLOW_SKIP=1)\n", skipped);
    return 0;
  }
  std::printf("FAIL: %d test(s) skipped; a skip fails unless VEMRA_ALLOW_SKIP=1\n", skipped);
  return 1;
}
