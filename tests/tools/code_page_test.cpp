// The code pages: every byte back through the escaped form, and each found
// by its number or its name.
#include "tools/text/code_page.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "support/fixtures.hpp"

namespace vemra::test {
namespace {

using tool::CodePage;

TEST(CodePages, EveryByteComesBackThroughTheEscapedForm) {
  const Text all = AllBytes();
  const auto bytes = [](const Text& text) {
    return std::span(reinterpret_cast<const std::byte*>(text.data()), text.size());
  };
  for (const CodePage& page : CodePage::All()) {
    SCOPED_TRACE(page.Name());
    std::string escaped;
    page.DecodeEscaped(bytes(all), escaped);
    std::string back;
    page.EncodeEscaped(escaped, back);
    EXPECT_EQ(back, all);
    for (int byte = 0; byte < 256; ++byte) {
      const Text one(1, static_cast<char>(byte));
      std::string decoded;
      const bool exact = page.Decode(bytes(one), decoded);
      std::string one_escaped;
      page.DecodeEscaped(bytes(one), one_escaped);
      // A byte is escaped exactly when the code page has no character for it.
      EXPECT_EQ(exact, one_escaped.find("\\x") == std::string::npos) << byte;
      if (exact && byte != '\\') {
        EXPECT_EQ(one_escaped, decoded) << byte;
      }
    }
  }
  std::string undefined;
  CodePage::Find(1252)->DecodeEscaped(bytes(all.substr(0x80, 0x20)), undefined);
  EXPECT_EQ(undefined, "€\\x81‚ƒ„…†‡ˆ‰Š‹Œ\\x8DŽ\\x8F\\x90‘’“”•–—˜™š›œ\\x9DžŸ");
}

TEST(CodePages, FoundByNumberOrName) {
  EXPECT_EQ(CodePage::Find("1252"), &CodePage::Default());
  EXPECT_EQ(CodePage::Find("Windows-1252"), &CodePage::Default());
  EXPECT_EQ(CodePage::Find("CP1251")->Number(), 1251u);
  EXPECT_EQ(CodePage::Find("utf-8")->Number(), 65001u);
  EXPECT_EQ(CodePage::Find("65001")->Name(), std::string("utf-8"));
  EXPECT_EQ(CodePage::Find("ISO-8859-1")->Number(), 28591u);
  EXPECT_EQ(CodePage::Find("437"), nullptr);
  EXPECT_EQ(CodePage::Find("windows-"), nullptr);
}

}  // namespace
}  // namespace vemra::test
