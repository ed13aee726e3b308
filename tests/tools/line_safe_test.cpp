// LineSafe: a text at the start of a line of results can neither end the line
// nor pass for another.
#include <gtest/gtest.h>

#include <string>

#include "tools/form/tree_view.hpp"

namespace vemra::test {
namespace {

TEST(LineSafe, QuotesWhatCouldEndOrForgeALineAndNothingElse) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"archive/run7.dat", "archive/run7.dat"},
      {"C:\\data\\caf\xC3\xA9 \"7\".dat", "C:\\data\\caf\xC3\xA9 \"7\".dat"},  // quotes inside stay
      {"", ""},
      {"a\nb.dat: 100 NoError", "\"a\\nb.dat: 100 NoError\""},
      {"a\rb", "\"a\\u000Db\""},
      {"tab\there", "\"tab\\there\""},
      {"del\x7F", "\"del\\u007F\""},
      {"next line \xC2\x85", "\"next line \\u0085\""},  // U+0085, a line break to some
      {"byte \xFF", "\"byte \\xFF\""},
      {"cut \xC3", "\"cut \\xC3\""},
      {"\"quoted\"", "\"\\\"quoted\\\"\""},  // else it would pass for a quoted name
      {"back\\slash\n", "\"back\\\\slash\\n\""},
  };
  for (const auto& c : cases) EXPECT_EQ(tool::LineSafe(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace vemra::test
