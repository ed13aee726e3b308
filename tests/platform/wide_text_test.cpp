// Wide text and WTF-8: every wide string the system can give comes back.
#include "platform/wide_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vemra::test {
namespace {

TEST(Wtf8, EveryWideStringComesBack) {
  const std::wstring names[] = {L"run.dat", L"\u00e9t\u00e9 \u5b9f\u9a13.dat", L"\U0001F600.dat",
                                std::wstring{L'a', wchar_t(0xD800), L'b'},
                                std::wstring{wchar_t(0xDC00)}};
  for (const std::wstring& name : names) {
    EXPECT_EQ(Wtf8ToWide(WideToWtf8(name)), name);
  }
  EXPECT_EQ(WideToWtf8(L"\u00e9"), "\xC3\xA9");
  EXPECT_EQ(Wtf8ToWide("\xC0\xAF"), std::nullopt);
}

}  // namespace
}  // namespace vemra::test
