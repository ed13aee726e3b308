// How names are matched and shown: --glob patterns, and a name at the start
// of a result line that could be taken for another answer.
#include <gtest/gtest.h>

#include <string>

#include "tools/form/tree_view.hpp"
#include "tools/text/glob_pattern.hpp"

namespace vemra::test {
namespace {

TEST(MatchesGlob, TheUsualWildcards) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*.dat", "run.dat", true},
      {"*.dat", "run.DAT", false},
      {"*.dat", "a/run.dat", false},
      {"**/*.dat", "a/b/run.dat", true},
      {"**/*.dat", "run.dat", true},
      {"2020/**", "2020/q1/x.dat", true},
      {"run-???.dat", "run-001.dat", true},
      {"run-???.dat", "run-01.dat", false},
      {"run-[0-4]*", "run-3x", true},
      {"run-[0-4]*", "run-5x", false},
      {"run-[!0-4]*", "run-5x", true},
      {"[", "[", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"", "", true},
      {"?", "/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tool::MatchesGlob(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
  }
  // Many stars against a long name that almost matches: tried by plain
  // backtracking this would not end in a lifetime.
  EXPECT_FALSE(tool::MatchesGlob("a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(300, 'a')));
  EXPECT_TRUE(tool::MatchesGlob("a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(300, 'a') + 'b'));
}

TEST(NameSafe, QuotesANameThatCouldPassForAnAnswer) {
  struct Case {
    const char* name;
    const char* shown;
  };
  const Case cases[] = {
      {"run.dat", "run.dat"},
      {"x: 101 TranslateError: fake.dat", R"("x: 101 TranslateError: fake.dat")"},
      {"note: about it.dat", "note: about it.dat"},  // no code after ": "
      {"a:1.dat", "a:1.dat"},
      {"new\nline", R"("new\nline")"},
      {"\"quoted", R"("\"quoted")"},
      {"caf\xE9.dat", R"("caf\xE9.dat")"},
  };
  for (const Case& c : cases) EXPECT_EQ(tool::NameSafe(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace vemra::test
