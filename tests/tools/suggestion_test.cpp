/*
 * Pins down the letter-slip distance between two words and the hint made for a mistyped one. Both
 * tests walk a table and name the row that fails. The distance table fixes what counts as a single
 * slip; the hint table fixes how near a word has to be before it is offered.
 */
#include "tools/cli/suggestion.hpp"

#include <gtest/gtest.h>

namespace vemra::tool {
namespace {

// A swap of neighbours costs 1, so shwo is 1 from show, but swapped letters are not edited again:
// ca to abc would cost 2 by swapping and then putting b between, and the table demands 3.
TEST(EditDistance, CountsEachSlipOnceAndASwapAsOne) {
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;
  } cases[] = {
      {"", "", 0},           {"show", "show", 0},          {"", "show", 4},
      {"show", "", 4},       {"shw", "show", 1},           {"shows", "show", 1},
      {"shiw", "show", 1},   {"shwo", "show", 1},          {"hsow", "show", 1},
      {"chekc", "check", 1}, {"buidl", "build", 1},        {"ca", "abc", 3},
      {"schema", "show", 4}, {"translte", "translate", 1}, {"tarnslate", "translate", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " -> " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " -> " << c.a;
  }
}

TEST(Suggestion, NamesTheNearestKnownWordUnlessNoneIsNear) {
  const std::vector<std::string> commands = {"build", "check", "schema", "show", "translate"};
  const std::vector<std::string> options = {"--help", "-h", "--json", "-j", "--jobs", "-r"};
  const struct {
    const char* word;
    const std::vector<std::string>* known;
    const char* suggestion;
  } cases[] = {
      {"shwo", &commands, " (did you mean show?)"},
      {"chekc", &commands, " (did you mean check?)"},
      {"buidl", &commands, " (did you mean build?)"},
      {"chek", &commands, " (did you mean check?)"},
      {"frob", &commands, ""},
      {"--jsn", &options, " (did you mean --json?)"},
      {"--jbos", &options, " (did you mean --jobs?)"},
      {"-x", &options, ""},  // a slip away from every one-letter option
      {"-J", &options, ""},
      {"--x", &options, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Suggestion(c.word, *c.known), c.suggestion) << c.word;
}

}  // namespace
}  // namespace vemra::tool
