// The negative control of support/test_main.cpp: a suite whose one test
// skips must fail unless VEMRA_ALLOW_SKIP=1.
#include <gtest/gtest.h>

TEST(SkipControl, Skips) { GTEST_SKIP() << "as the negative control must"; }
