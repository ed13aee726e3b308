// vemra.exe's wildcards: the matcher, and which words of a command line are
// expanded, over a folder listing made up here.
#include "tools/cli/wildcards.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vemra::test {
namespace {

using tool::ExpandFileArguments;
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

TEST(Wildcards, ExpandsOnlyFileArguments) {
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
    Words words;
    Words expanded;
  } kCases[] = {
      // In the folder's name order, ignoring case; `.` and `..` never.
      {{L"vemra", L"check", L"experiment", L"*.dat"},
       {L"vemra", L"check", L"experiment", L"-x.dat", L"A.DAT", L"b.dat", L"exp.dat"}},
      {{L"vemra", L"check", L"experiment", L"*"},
       {L"vemra", L"check", L"experiment", L"-x.dat", L"A.DAT", L"b.dat", L"c.txt", L"exp.dat",
        L"experiment"}},
      // The folder as typed, with either separator or a drive.
      {{L"vemra", L"check", L"experiment", L"archive\\*.DAT", L"C:*"},
       {L"vemra", L"check", L"experiment", L"archive\\Run6.dat", L"archive\\run7.dat", L"C:c.dat"}},
      // Nothing matches, the folder cannot be listed, a wildcard in the
      // folder: the word stays.
      {{L"vemra", L"check", L"experiment", L"*.none", L"gone\\*.dat", L"arch*\\run7.dat"},
       {L"vemra", L"check", L"experiment", L"*.none", L"gone\\*.dat", L"arch*\\run7.dat"}},
      // The subcommand, the kind and options are not files.
      {{L"vemra", L"exp*", L"exp*", L"b.dat"}, {L"vemra", L"exp*", L"exp*", L"b.dat"}},
      {{L"vemra", L"check", L"--json", L"--code-page=*.dat", L"experiment", L"*.txt"},
       {L"vemra", L"check", L"--json", L"--code-page=*.dat", L"experiment", L"c.txt"}},
      {{L"vemra", L"check", L"-*.dat", L"experiment", L"c.*"},
       {L"vemra", L"check", L"-*.dat", L"experiment", L"c.txt"}},
      // After `--` a word beginning with `-` is a file too; `-` alone is one.
      {{L"vemra", L"check", L"experiment", L"--", L"-*"},
       {L"vemra", L"check", L"experiment", L"--", L"-x.dat"}},
      {{L"vemra", L"check", L"experiment", L"-", L"c*"},
       {L"vemra", L"check", L"experiment", L"-", L"c.txt"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ExpandFileArguments(c.words, list, IgnoringCase), c.expanded)
        << testing::PrintToString(c.words);
  }
}

}  // namespace
}  // namespace vemra::test
