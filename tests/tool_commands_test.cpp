// The commands of the vemra tool over real files: check against Translate,
// and the output of build.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/file_system.hpp"
#include "support/fixtures.hpp"
#include "support/link_folder.hpp"
#include "support/rebase_cases.hpp"
#include "tools/commands.hpp"
#include "tools/output_file.hpp"
#include "tools/output_sink.hpp"
#include "tools/unicode.hpp"
#include "translator/translator.hpp"

namespace vemra::test {
namespace {

namespace fs = std::filesystem;
using tool::CheckCommand;
using tool::ProgressLine;

// What Translate answers for `file`, as check prints it.
template <class Traits>
std::string TranslateLine(const Path& file) {
  // This runs the real translation, which may change the directory, so callers compare names
  // before they come here.
  Translator<Traits> translator;
  translator.Translate(file);
  std::string line = DisplayPath(file) + ": " +
                     std::to_string(static_cast<int>(translator.Error())) + " " +
                     std::string(OutcomeName(translator.Error()));
  // Without a description the line ends right after the outcome name, as in ": 100 NoError".
  if (!translator.ErrorDescription().empty()) line += ": " + translator.ErrorDescription();
  return line + "\n";
}

// Returns what the command wrote as results and hands its exit status back through `status`.
// Progress is switched off, so any text on the error stream fails the test.
std::string CheckLines(std::string_view kind, const std::vector<Path>& files, int& status,
                       bool json = false, std::size_t jobs = 1) {
  tool::StringOutput out;
  std::ostringstream err;
  status = CheckCommand(kind, files, json, ProgressLine::kNone, jobs, out, err);
  EXPECT_EQ(err.str(), "");
  return out.Text();
}

// Checks each file alone, then all together with several job counts, and only then translates
// them. The order matters: translation may add files, which would upset both the name comparison
// and the later answers of check.
TEST(CheckCommand, AnswersWhatTranslateAnswersAndCreatesNothing) {
  TempDir dir;
  struct File {
    std::string what;
    Path path;
  };
  std::vector<File> files;
  int n = 0;
  for (const RebaseCase& c : kRebaseCases) {
    // These are the first array (Meta.Label), one in the middle (Urine.Units) and the last
    // (UDT.Units), so both element types are covered and a failure can come after many good
    // arrays.
    for (std::size_t position : {0u, 5u, 13u}) {
      // The other 13 arrays start at 3 and can all be re-based, which leaves the shaped one to
      // decide the outcome.
      ExpConfig record = SampleExperiment(3);
      Shape(record, position, c.dims);
      const std::string name = "case" + std::to_string(n++) + ".dat";
      // Two bytes follow the record, so its end is not the end of the file.
      WriteFile(dir.path() / name, Concat({Encode(record), Hex({0xAB, 0xCD})}));
      files.push_back({std::string(c.what) + " at " + std::to_string(position), dir / name});
    }
  }
  // The parentheses make 100 zero bytes, not one byte of value 100.
  WriteFile(dir.path() / "short.dat", Bytes(100));
  files.push_back({"a record cut short", dir / "short.dat"});
  files.push_back({"a missing file", dir / "missing.dat"});
  files.push_back({"a directory", dir.path().native()});
  files.push_back({"an empty name", Path()});
  WriteFile(dir.path() / "done.ctmp", Encode(SampleExperiment(1)));
  files.push_back({"a source with the copy's name", dir / "done.ctmp"});
  WriteFile(dir.path() / "blocked.dat", Encode(SampleExperiment(1)));
  fs::create_directory(dir.path() / "blocked.ctmp");
  files.push_back({"a directory at the copy's name", dir / "blocked.dat"});

  // Taken after the whole set-up, so any difference later comes from check.
  const std::vector<std::string> before = dir.Names();
  std::vector<std::string> lines;
  for (const File& file : files) {
    SCOPED_TRACE(file.what);
    int status = -1;
    lines.push_back(CheckLines(tool::kExperiment, {file.path}, status));
    EXPECT_EQ(dir.Names(), before) << "check created or removed a file";
    // The newline in the pattern ties it to a line that ends there, without a description. 100 is
    // the experiment kind's success number; the environment kind uses 200.
    EXPECT_EQ(status, lines.back().find(": 100 NoError\n") != std::string::npos ? 0 : 1);
  }
  // Checked at once by several workers, many times over: the same lines in
  // the order of the files.
  std::vector<Path> all;
  // The lines from the single checks serve as the expected text: 18 shapes at 3 positions plus 6
  // special files make 60 lines, and 20 rounds make 1200.
  std::string expected;
  for (int round = 0; round < 20; ++round) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      all.push_back(files[i].path);
      expected += lines[i];
    }
  }
  for (const std::size_t jobs : {1u, 3u, 8u}) {
    int status = -1;
    EXPECT_EQ(CheckLines(tool::kExperiment, all, status, false, jobs), expected) << jobs << " jobs";
    // One failing file is enough for status 1, and the list holds many.
    EXPECT_EQ(status, 1);
  }
  // Now the real thing, in the same place, so that the texts name the same paths.
  int translated = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].what);
    EXPECT_EQ(lines[i], TranslateLine<CdtaTraits>(files[i].path));
    translated += lines[i].find(": 100 NoError\n") != std::string::npos ? 1 : 0;
  }
  // Both outcomes must occur, or the comparison above would prove little.
  EXPECT_GT(translated, 0);
  EXPECT_LT(translated, static_cast<int>(files.size()));
}

TEST(CheckCommand, ExitsZeroOnlyWhenEveryFileWouldTranslate) {
  TempDir dir;
  WriteFile(dir.path() / "a.dat", Encode(SampleEnvironment(1)));
  WriteFile(dir.path() / "b.dat", Encode(SampleEnvironment(-4)));
  MdtaHeader bad = SampleEnvironment(1);
  // An empty Units array has no dimensions, which gives error 203 for the last file.
  bad.EnvironmentLabels.Units = {};
  WriteFile(dir.path() / "c.dat", Encode(bad));

  int status = -1;
  EXPECT_EQ(CheckLines(tool::kEnvironment, {dir / "a.dat", dir / "b.dat"}, status),
            DisplayPath(dir / "a.dat") + ": 200 NoError\n" + DisplayPath(dir / "b.dat") +
                ": 200 NoError\n");
  EXPECT_EQ(status, 0);

  const std::string json =
      CheckLines(tool::kEnvironment, {dir / "a.dat", dir / "c.dat"}, status, /*json=*/true);
  EXPECT_EQ(status, 1);
  // The JSON form is one object per line. Parsing each line makes the comparison independent of
  // key order and spacing.
  std::istringstream in(json);
  std::string first;
  std::string second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(nlohmann::json::parse(first), nlohmann::json({{"File", DisplayPath(dir / "a.dat")},
                                                          {"Error", 200},
                                                          {"Outcome", "NoError"},
                                                          {"ErrorDescription", ""}}));
  EXPECT_EQ(
      nlohmann::json::parse(second),
      nlohmann::json({{"File", DisplayPath(dir / "c.dat")},
                      {"Error", 203},
                      {"Outcome", "ZeroIndexesError"},
                      {"ErrorDescription",
                       "Subscript out of range: EnvironmentLabels.Units is not dimensioned"}}));
  // No copy appeared beside the three sources.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.dat", "b.dat", "c.dat"}));
}

TEST(CheckCommand, CountsTheFilesOnTheProgressLine) {
  TempDir dir;
  WriteFile(dir.path() / "a.dat", Encode(SampleEnvironment(1)));
  // The same good file 25 times plus a missing one gives the 26 files and the single failure
  // expected below.
  std::vector<Path> files(25, dir / "a.dat");
  files.push_back(dir / "missing.dat");
  tool::StringOutput out;
  std::ostringstream err;
  EXPECT_EQ(CheckCommand(tool::kEnvironment, files, false, ProgressLine::kAlone, 4, out, err), 1);
  // The carriage return redraws the line in place, so the stream holds earlier counts too and the
  // final one is searched for.
  EXPECT_NE(err.str().find("\rvemra check: 26 of 26 files, 1 would not translate"),
            std::string::npos)
      << err.str();
  // The closing newline keeps later output off the progress line.
  EXPECT_EQ(err.str().back(), '\n');
  // A few files go by without one.
  std::ostringstream quiet;
  CheckCommand(tool::kEnvironment, {dir / "a.dat"}, false, ProgressLine::kAlone, 1, out, quiet);
  EXPECT_EQ(quiet.str(), "");
}

TEST(WriteNewFile, ReplacesTheNameNeverWritesThroughIt) {
  TempDir dir;
  const Bytes bytes = Hex({1, 2, 3});
  tool::WriteNewFile(dir / "new.dat", bytes);
  EXPECT_EQ(ReadFile(dir.path() / "new.dat"), bytes);

  // A second name of the same file keeps the old contents; a link at the
  // name is replaced, and what it led to stays as it was. Under Wine the
  // links are made beforehand from the Unix side (support/link_folder.hpp).
  const fs::path hard =
      LinkFolder({"write-new-file-hard", "old.dat", {}, {"other-name.dat"}}, dir.path());
  // An empty path means LinkFolder has already failed the test; going on would use file names
  // relative to the working directory.
  if (!hard.empty()) {
    // Both names still lead to one file here, so this write gives each of them {9, 9}. Only a
    // replaced name can make them differ afterwards.
    WriteFile(hard / "old.dat", Hex({9, 9}));
    tool::WriteNewFile((hard / "old.dat").native(), bytes);
    EXPECT_EQ(ReadFile(hard / "old.dat"), bytes);
    EXPECT_EQ(ReadFile(hard / "other-name.dat"), Hex({9, 9}));
  }
  const fs::path symbolic =
      LinkFolder({"write-new-file-symbolic", "victim.txt", {"link.dat"}, {}}, dir.path());
  if (!symbolic.empty()) {
    WriteFile(symbolic / "victim.txt", Hex({7}));
    tool::WriteNewFile((symbolic / "link.dat").native(), bytes);
    // is_symlink looks at the name itself. The content check below would pass even if the bytes
    // had gone through the link.
    EXPECT_FALSE(fs::is_symlink(symbolic / "link.dat"));
    EXPECT_EQ(ReadFile(symbolic / "link.dat"), bytes);
    EXPECT_EQ(ReadFile(symbolic / "victim.txt"), Hex({7}));
  }

  // A directory is refused, and nothing is left behind.
  fs::create_directory(dir.path() / "folder");
  const std::vector<std::string> before = dir.Names();
  // A try block instead of EXPECT_THROW, because the message must also name the refused path.
  try {
    tool::WriteNewFile(dir / "folder", bytes);
    ADD_FAILURE() << "a directory was accepted";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find(DisplayPath(dir / "folder")), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(dir.Names(), before);
  EXPECT_THROW(tool::WriteNewFile(dir / "no-such-folder/x.dat", bytes), FileError);
  EXPECT_EQ(dir.Names(), before);
}

TEST(Wtf8, EveryWideStringComesBack) {
  // Covers plain ASCII, accented and CJK letters, a character beyond 16 bits, and lone high and
  // low surrogates, which strict UTF-8 cannot express but a Windows file name can contain.
  const std::wstring names[] = {L"run.dat", L"\u00e9t\u00e9 \u5b9f\u9a13.dat", L"\U0001F600.dat",
                                std::wstring{L'a', wchar_t(0xD800), L'b'},
                                std::wstring{wchar_t(0xDC00)}};
  for (const std::wstring& name : names) {
    EXPECT_EQ(tool::Wtf8ToWide(tool::WideToWtf8(name)), name);
  }
  // 0xE9 is 00011 101001 in bits, which gives 0xC0 + 0x03 and 0x80 + 0x29.
  EXPECT_EQ(tool::WideToWtf8(L"\u00e9"), "\xC3\xA9");
  // These two bytes are an overlong spelling of "/" (0x2F), and the decoder must refuse it rather
  // than yield the character.
  EXPECT_EQ(tool::Wtf8ToWide("\xC0\xAF"), std::nullopt);
}

}  // namespace
}  // namespace vemra::test
