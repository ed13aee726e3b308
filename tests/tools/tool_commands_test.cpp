// The commands of the vemra tool over real files: check against Translate,
// and the output of build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/file_system.hpp"
#include "platform/wide_text.hpp"
#include "support/fixtures.hpp"
#include "support/link_folder.hpp"
#include "support/rebase_cases.hpp"
#include "tools/cli/commands.hpp"
#include "tools/form/tree_view.hpp"
#include "tools/output/output_file.hpp"
#include "tools/output/output_sink.hpp"
#include "translator/translator.hpp"

namespace vemra::test {
namespace {

namespace fs = std::filesystem;
using tool::CheckCommand;
using tool::ProgressLine;

bool HasCopySuffix(const Path& file) { return file.ends_with(VEMRA_PATH(".ctmp")); }

// What Translate answers for `file`, as check prints it.
std::string TranslateLine(const Path& file) {
  Translator translator(kCdtaKind);
  translator.Translate(file);
  std::string line = tool::LineSafe(DisplayPath(file)) + ": " +
                     std::to_string(translator.ErrorCode()) + " " +
                     std::string(OutcomeName(translator.Error()));
  if (!translator.ErrorDescription().empty()) {
    line += ": " + tool::LineSafe(translator.ErrorDescription());
  }
  return line + "\n";
}

std::string CheckLines(tool::Kind kind, const std::vector<Path>& files, int& status,
                       bool json = false, std::size_t jobs = 1) {
  tool::StringOutput out;
  std::ostringstream err;
  status = CheckCommand(kind, files, {.json = json, .jobs = jobs}, out, err);
  // Only the summary, as one line.
  const std::string summary = err.str();
  EXPECT_TRUE(summary.starts_with("vemra check: ")) << summary;
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 1) << summary;
  return out.Text();
}

TEST(CheckCommand, AnswersWhatTranslateAnswersAndCreatesNothing) {
  TempDir dir;
  struct File {
    std::string what;
    Path path;
  };
  std::vector<File> files;
  int n = 0;
  for (const RebaseCase& c : kRebaseCases) {
    for (std::size_t position : {0u, 5u, 13u}) {
      ExpConfig record = SampleExperiment(3);
      Shape(record, position, c.dims);
      const std::string name = "case" + std::to_string(n++) + ".dat";
      WriteFile(dir.path() / name, Concat({Encode(record), Hex({0xAB, 0xCD})}));
      files.push_back({std::string(c.what) + " at " + std::to_string(position), dir / name});
    }
  }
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

  const std::vector<std::string> before = dir.Names();
  std::vector<std::string> lines;
  for (const File& file : files) {
    SCOPED_TRACE(file.what);
    int status = -1;
    lines.push_back(CheckLines(tool::Kind::kExperiment, {file.path}, status));
    EXPECT_EQ(dir.Names(), before) << "check created or removed a file";
    EXPECT_EQ(status, lines.back().find(": 100 NoError\n") != std::string::npos ? 0 : 1);
  }
  // Checked at once by several workers, many times over: the same lines in
  // the order of the files.
  std::vector<Path> all;
  std::string expected;
  for (int round = 0; round < 20; ++round) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      all.push_back(files[i].path);
      expected += lines[i];
    }
  }
  for (const std::size_t jobs : {1u, 3u, 8u}) {
    int status = -1;
    EXPECT_EQ(CheckLines(tool::Kind::kExperiment, all, status, false, jobs), expected)
        << jobs << " jobs";
    EXPECT_EQ(status, 1);
  }
  // Now the real thing, in the same place, so that the texts name the same paths.
  int translated = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].what);
    // Check adds a hint to Translate's text when the file reads as the other kind.
    std::string line = lines[i];
    if (const std::size_t hint = line.find(" (it reads as an environment file)\n");
        hint != std::string::npos) {
      line.erase(hint, line.size() - hint - 1);
    }
    // A copy's name is reported as such, unopened, where Translate refuses it.
    if (HasCopySuffix(files[i].path)) {
      EXPECT_EQ(line, DisplayPath(files[i].path) +
                          ": 101 TranslateError: " + DisplayPath(files[i].path) +
                          " has the name of a temporary copy; not read as data\n");
      EXPECT_NE(TranslateLine(files[i].path).find("would be the source file itself"),
                std::string::npos);
      continue;
    }
    EXPECT_EQ(line, TranslateLine(files[i].path));
    translated += lines[i].find(": 100 NoError\n") != std::string::npos ? 1 : 0;
  }
  EXPECT_GT(translated, 0);
  EXPECT_LT(translated, static_cast<int>(files.size()));
}

TEST(CheckCommand, ExitsZeroOnlyWhenEveryFileWouldTranslate) {
  TempDir dir;
  WriteFile(dir.path() / "a.dat", Encode(SampleEnvironment(1)));
  WriteFile(dir.path() / "b.dat", Encode(SampleEnvironment(-4)));
  MdtaHeader bad = SampleEnvironment(1);
  bad.EnvironmentLabels.Units = {};
  WriteFile(dir.path() / "c.dat", Encode(bad));

  int status = -1;
  EXPECT_EQ(CheckLines(tool::Kind::kEnvironment, {dir / "a.dat", dir / "b.dat"}, status),
            DisplayPath(dir / "a.dat") + ": 200 NoError\n" + DisplayPath(dir / "b.dat") +
                ": 200 NoError\n");
  EXPECT_EQ(status, 0);

  const std::string json =
      CheckLines(tool::Kind::kEnvironment, {dir / "a.dat", dir / "c.dat"}, status, /*json=*/true);
  EXPECT_EQ(status, 1);
  std::istringstream in(json);
  std::string first;
  std::string second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(nlohmann::json::parse(first), nlohmann::json({{"File", DisplayPath(dir / "a.dat")},
                                                          {"Kind", "environment"},
                                                          {"Error", 200},
                                                          {"Outcome", "NoError"},
                                                          {"ErrorDescription", ""}}));
  EXPECT_EQ(
      nlohmann::json::parse(second),
      nlohmann::json({{"File", DisplayPath(dir / "c.dat")},
                      {"Kind", "environment"},
                      {"Error", 203},
                      {"Outcome", "ZeroIndexesError"},
                      {"ErrorDescription",
                       "Subscript out of range: EnvironmentLabels.Units is not dimensioned"}}));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.dat", "b.dat", "c.dat"}));
}

TEST(CheckCommand, CountsTheFilesOnTheProgressLine) {
  TempDir dir;
  WriteFile(dir.path() / "a.dat", Encode(SampleEnvironment(1)));
  std::vector<Path> files(25, dir / "a.dat");
  files.push_back(dir / "missing.dat");
  tool::StringOutput out;
  std::ostringstream err;
  EXPECT_EQ(CheckCommand(tool::Kind::kEnvironment, files,
                         {.progress = ProgressLine::kAlone, .jobs = 4}, out, err),
            1);
  EXPECT_NE(err.str().find("\rvemra check: 26 files, 1 would not translate"), std::string::npos)
      << err.str();
  // The count is wiped for the summary.
  EXPECT_TRUE(err.str().ends_with(
      "\rvemra check: 26 files, 25 would translate, 1 would not (1 TranslateError)\n"))
      << err.str();
  // A few files go by without one: only the summary.
  std::ostringstream quiet;
  CheckCommand(tool::Kind::kEnvironment, {dir / "a.dat"}, {.progress = ProgressLine::kAlone}, out,
               quiet);
  EXPECT_EQ(quiet.str(), "vemra check: 1 file, 1 would translate, 0 would not\n");
}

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

void WriteBytes(const Path& output, const Bytes& bytes) {
  tool::WriteOutput(output, [&](ByteSink& sink) { sink.Write(bytes); });
}

TEST(WriteOutput, ReplacesTheFileALinkLeadsToNeverWritesThroughAName) {
  TempDir dir;
  const Bytes bytes = Hex({1, 2, 3});
  WriteBytes(dir / "new.dat", bytes);
  EXPECT_EQ(ReadFile(dir.path() / "new.dat"), bytes);

  // A second name of the same file keeps the old contents; a link is kept
  // and the file it leads to replaced, as a redirection would see it. Under
  // Wine the links are made beforehand from the Unix side
  // (support/link_folder.hpp).
  const fs::path hard =
      LinkFolder({"write-output-hard", "old.dat", {}, {"other-name.dat"}}, dir.path());
  if (!hard.empty()) {
    WriteFile(hard / "old.dat", Hex({9, 9}));
    WriteBytes((hard / "old.dat").native(), bytes);
    EXPECT_EQ(ReadFile(hard / "old.dat"), bytes);
    EXPECT_EQ(ReadFile(hard / "other-name.dat"), Hex({9, 9}));
  }
  const fs::path symbolic = LinkFolder(
      {"write-output-symbolic", "target.dat", {"link.dat"}, {"target-too.dat"}}, dir.path());
  if (!symbolic.empty()) {
    WriteFile(symbolic / "target.dat", Hex({7}));
    WriteBytes((symbolic / "link.dat").native(), bytes);
    // Links made from the Unix side show to a program under Wine as plain
    // files; that they stay is checked from there (windows/vemra_exe_test.sh).
    if (std::getenv("VEMRA_LINKS") == nullptr) {
      EXPECT_TRUE(fs::is_symlink(symbolic / "link.dat"));
    }
    EXPECT_EQ(ReadFile(symbolic / "target.dat"), bytes);
    EXPECT_EQ(ReadFile(symbolic / "target-too.dat"), Hex({7}));  // replaced, not written
  }

  // A directory is refused, and so is a write that fails: nothing is left
  // behind, nothing replaced.
  fs::create_directory(dir.path() / "folder");
  const std::vector<std::string> before = dir.Names();
  try {
    WriteBytes(dir / "folder", bytes);
    ADD_FAILURE() << "a directory was accepted";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot write the output " + DisplayPath(dir / "folder") + ": it is a directory");
  }
  EXPECT_EQ(dir.Names(), before);
  EXPECT_THROW(WriteBytes(dir / "no-such-folder/x.dat", bytes), FileError);
  EXPECT_THROW(tool::WriteOutput(dir / "new.dat",
                                 [](ByteSink& sink) {
                                   sink.Write(Hex({5}));
                                   throw std::runtime_error("the record failed");
                                 }),
               std::runtime_error);
  EXPECT_EQ(dir.Names(), before);
  EXPECT_EQ(ReadFile(dir.path() / "new.dat"), bytes);
}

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
