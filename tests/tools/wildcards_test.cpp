// vemra.exe's wildcards: the matcher, a pattern over a folder listing made
// up here, and which words of a command line are expanded.
#include "tools/cli/wildcards.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/string_streams.hpp"
#include "tools/cli/command_line.hpp"

namespace vemra::test {
namespace {

using tool::ExpandPattern;
using tool::MatchesWildcard;

// The file system's rule, as far as ASCII goes.
int IgnoringCase(std::wstring_view a, std::wstring_view b) {
  const auto fold = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

TEST(Wildcards, Matches) {
  const struct {
    const wchar_t* pattern;
    const wchar_t* name;
    bool matches;
  } kCases[] = {
      {L"*.dat", L"run7.dat", true},
      {L"*.dat", L"RUN7.DAT", true},  // case-insensitive
      {L"*.dat", L"run7.data", false},
      {L"*.dat", L"run7.dat.bak", false},
      {L"*.dat", L".dat", true},
      {L"run?.dat", L"run7.dat", true},
      {L"run?.dat", L"run.dat", false},
      {L"run?.dat", L"run17.dat", false},
      {L"r*n*7*", L"rain, then 7", true},
      {L"*a*a*a*b", L"aaaaaaaaaaaaaaaaaaaa", false},  // backtracking ends
      {L"*", L"", true},
      {L"?", L"\xD83D\xDE00", true},  // a surrogate pair is one character
      {L"??", L"\xD83D\xDE00", false},
      {L"*.*", L"README", true},  // as on Windows: `.*` may match nothing
      {L"run.*", L"run", true},
      {L"run.*", L"runner", false},
      {L"*.*", L"a.b", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name, IgnoringCase), c.matches)
        << "pattern " << testing::PrintToString(std::wstring(c.pattern)) << ", name "
        << testing::PrintToString(std::wstring(c.name));
  }
}

TEST(Wildcards, ExpandsAPattern) {
  const std::map<std::wstring, std::vector<std::wstring>> folders = {
      {L"", {L".", L"..", L"b.dat", L"A.DAT", L"c.txt", L"experiment", L"exp.dat", L"-x.dat"}},
      {L"archive\\", {L"run7.dat", L"Run6.dat"}},
      {L"C:", {L"c.dat"}},
  };
  const tool::FolderLister list =
      [&](const std::wstring& folder) -> std::optional<std::vector<std::wstring>> {
    const auto found = folders.find(folder);
    if (found == folders.end()) return std::nullopt;
    return found->second;
  };
  using Words = std::vector<std::wstring>;
  const struct {
    std::wstring word;
    Words expanded;
  } kCases[] = {
      // In the folder's name order, ignoring case; `.` and `..` never.
      {L"*.dat", {L"-x.dat", L"A.DAT", L"b.dat", L"exp.dat"}},
      {L"*", {L"-x.dat", L"A.DAT", L"b.dat", L"c.txt", L"exp.dat", L"experiment"}},
      {L"-*", {L"-x.dat"}},
      // The folder as typed, with either separator or a drive.
      {L"archive\\*.DAT", {L"archive\\Run6.dat", L"archive\\run7.dat"}},
      {L"C:*", {L"C:c.dat"}},
      // Nothing matches, the folder cannot be listed, a wildcard in the
      // folder, no wildcard at all: the word stays.
      {L"*.none", {L"*.none"}},
      {L"gone\\*.dat", {L"gone\\*.dat"}},
      {L"arch*\\run7.dat", {L"arch*\\run7.dat"}},
      {L"b.dat", {L"b.dat"}},
      {L"-", {L"-"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ExpandPattern(c.word, list, IgnoringCase), c.expanded)
        << testing::PrintToString(c.word);
  }
}

// Which words of a command line are file arguments, as the command parsed
// them: only those are handed to the expansion. "two*" stands for a pattern
// that matches two names.
TEST(Wildcards, ExpandsOnlyFileArguments) {
  using Words = std::vector<std::string>;
  const struct {
    Words words;  // after "vemra"
    Words asked;  // the words the expansion was asked about
    int status;
  } kCases[] = {
      {{"check", "experiment", "*.dat", "b*.dat"}, {"*.dat", "b*.dat"}, 1},
      {{"check", "--json", "-j", "2", "experiment", "*.txt"}, {"*.txt"}, 1},
      // An option's value is not a file argument, though it names a file.
      {{"check", "experiment", "--files-from", "*.txt"}, {}, 1},
      {{"check", "--files-from=*.txt", "experiment", "a*"}, {"a*"}, 1},
      // After `--` a word beginning with `-` is a file too.
      {{"check", "experiment", "--", "-*"}, {"-*"}, 1},
      // The command and the kind are not files.
      {{"check", "exp*", "exp*", "b.dat"}, {}, 2},
      {{"ch*", "experiment", "b.dat"}, {}, 2},
      {{"show", "--code-page", "1252", "experiment", "x*.dat"}, {"x*.dat"}, 1},
      // One file where several names match: wrong usage, as one word too many.
      {{"show", "experiment", "two*"}, {"two*"}, 2},
      {{"translate", "environment", "x*.dat"}, {"x*.dat"}, 1},
      // build's output is a name to write, never a pattern.
      {{"build", "experiment", "x*.json", "out*.dat"}, {"x*.json"}, 1},
      {{"schema", "experiment"}, {}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    Words asked;
    const tool::FileNames names = [&](const std::string& word) -> Words {
      asked.push_back(word);
      if (word == "two*") return {"two1", "two2"};
      return {word};
    };
    Words words = {"vemra"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    StringStreams io;
    EXPECT_EQ(tool::Run(static_cast<int>(words.size()), argv.data(), names, io.streams), c.status);
    EXPECT_EQ(asked, c.asked);
  }
}

}  // namespace
}  // namespace vemra::test
