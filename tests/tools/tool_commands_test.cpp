// The commands of the vemra tool: check over real files against Translate,
// and every command when its results cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/file_system.hpp"
#include "platform/wide_text.hpp"
#include "support/faulty_file_system.hpp"
#include "support/fixtures.hpp"
#include "support/rebase_cases.hpp"
#include "support/string_streams.hpp"
#include "tools/cli/commands.hpp"
#include "tools/form/tree_view.hpp"
#include "tools/output/output_sink.hpp"
#include "tools/text/code_page.hpp"
#include "translator/translator.hpp"

namespace vemra::test {
namespace {

namespace fs = std::filesystem;
using tool::CheckCommand;
using tool::ProgressLine;

// Looks at the end of the name only, case included; the file is not opened.
bool HasCopySuffix(const Path& file) { return file.ends_with(VEMRA_PATH(".ctmp")); }

// The files as the command line names them.
std::vector<std::string> Arguments(const std::vector<Path>& files) {
  std::vector<std::string> words;
  for (const Path& file : files) words.push_back(PathToUtf8(file));
  return words;
}

// What Translate answers for `file`, as check prints it.
std::string TranslateLine(const Path& file) {
  // Runs the real translation with the experiment kind, so it may leave a copy beside the file:
  // call it only after the checks that compare the directory's names. A success ends in ": 100
  // NoError", and a description follows a further colon only when there is one.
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

// Runs check and returns what it printed as results; the exit status comes back through status.
// Each call also demands that standard error holds one summary line and nothing else, so a stray
// message fails whichever test made the call.
std::string CheckLines(tool::Kind kind, const std::vector<Path>& files, int& status,
                       bool json = false, std::size_t jobs = 1) {
  StringStreams io;
  status = CheckCommand(kind, {.files = {.files = Arguments(files), .jobs = jobs}, .json = json},
                        io.streams);
  // Only the summary, as one line.
  const std::string summary = io.err.Text();
  EXPECT_TRUE(summary.starts_with("vemra check: ")) << summary;
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 1) << summary;
  return io.out.Text();
}

TEST(CheckCommand, AnswersWhatTranslateAnswersAndCreatesNothing) {
  TempDir dir;
  struct File {
    std::string what;
    Path path;
  };
  std::vector<File> files;
  int n = 0;
  // Each case's dimensions are placed at three positions, each in a numbered file of its own, with
  // two bytes after the record so that the file is longer than what is decoded.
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
  // The record in blocked.dat is a plain sample; what stands in the way is a directory holding the
  // name its copy would take. Check has to foresee Translate's answer here without creating a
  // copy.
  fs::create_directory(dir.path() / "blocked.ctmp");
  files.push_back({"a directory at the copy's name", dir / "blocked.dat"});

  // Taken once all the files are in place and compared after every single check, so a copy left
  // behind or a source removed is noticed at the file that caused it.
  const std::vector<std::string> before = dir.Names();
  std::vector<std::string> lines;
  for (const File& file : files) {
    SCOPED_TRACE(file.what);
    int status = -1;
    lines.push_back(CheckLines(tool::Kind::kExperiment, {file.path}, status));
    EXPECT_EQ(dir.Names(), before) << "check created or removed a file";
    // The newline in the search ties it to the end of the line: NoError followed by a description
    // would not count as success, and status 1 would be expected.
    EXPECT_EQ(status, lines.back().find(": 100 NoError\n") != std::string::npos ? 0 : 1);
  }
  // Checked at once by several workers, many times over: the same lines in
  // the order of the files.
  std::vector<Path> all;
  // The expected text is the single-file answers repeated in order, so lines printed as workers
  // finish, or mixed between workers, would fail the comparison.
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
    // The list holds a missing file, so the status is 1 whatever the number of workers.
    EXPECT_EQ(status, 1);
  }
  // Now the real thing, in the same place, so that the texts name the same paths.
  int translated = 0;
  // Translate comes after all the checks because its copies would change the directory whose names
  // they are compared with.
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].what);
    // Check adds a hint to Translate's text when the file reads as the other kind.
    std::string line = lines[i];
    if (const std::size_t hint = line.find(" (it reads as an environment file)\n");
        hint != std::string::npos) {
      // Cuts from the hint to just before the newline: the length stops one short of the end, so
      // the line still ends as Translate's does.
      line.erase(hint, line.size() - hint - 1);
    }
    // A copy's name is reported as such, unopened, where Translate refuses it.
    if (HasCopySuffix(files[i].path)) {
      EXPECT_EQ(line, DisplayPath(files[i].path) +
                          ": 101 TranslateError: " + DisplayPath(files[i].path) +
                          " has the name of a temporary copy; not read as data\n");
      EXPECT_NE(TranslateLine(files[i].path).find("would be the source file itself"),
                std::string::npos);
      // The two answers differ for this file, so it must not reach the comparison below.
      continue;
    }
    EXPECT_EQ(line, TranslateLine(files[i].path));
    translated += lines[i].find(": 100 NoError\n") != std::string::npos ? 1 : 0;
  }
  // Both outcomes have to occur: were all files refused, or all accepted, the comparison above
  // would say nothing about the other case.
  EXPECT_GT(translated, 0);
  EXPECT_LT(translated, static_cast<int>(files.size()));
}

TEST(CheckCommand, ExitsZeroOnlyWhenEveryFileWouldTranslate) {
  TempDir dir;
  WriteFile(dir.path() / "a.dat", Encode(SampleEnvironment(1)));
  WriteFile(dir.path() / "b.dat", Encode(SampleEnvironment(-4)));
  MdtaHeader bad = SampleEnvironment(1);
  // Leaves Units without dimensions. The record can still be decoded, so the 203 expected below
  // comes from its content and not from a file cut short.
  bad.EnvironmentLabels.Units = {};
  WriteFile(dir.path() / "c.dat", Encode(bad));

  int status = -1;
  // Success is 200 for an environment file and 100 for an experiment. These codes are apart from
  // the exit status, which is 0 here although each line says 200.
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
  // Each file yields one JSON object on its own line, not an element of an array, so the lines are
  // parsed one by one. Comparing parsed values leaves the order of keys and the spacing free.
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
  // One path named 25 times counts as 25 files; with the missing one the total is 26.
  std::vector<Path> files(25, dir / "a.dat");
  files.push_back(dir / "missing.dat");
  StringStreams io;
  EXPECT_EQ(CheckCommand(
                tool::Kind::kEnvironment,
                {.files = {.files = Arguments(files), .jobs = 4}, .progress = ProgressLine::kAlone},
                io.streams),
            1);
  const std::string err = io.err.Text();
  // The carriage return goes back to the start of the line, so a later text overwrites this one.
  // The summary words its numbers differently, with "25 would translate" in between, so finding
  // this text proves that a running count was drawn.
  EXPECT_NE(err.find("\rvemra check: 26 files, 1 would not translate"), std::string::npos) << err;
  // The count is wiped for the summary.
  EXPECT_TRUE(err.ends_with(
      "\rvemra check: 26 files, 25 would translate, 1 would not (1 TranslateError)\n"))
      << err;
  // A few files go by without one: only the summary.
  StringStreams quiet;
  CheckCommand(tool::Kind::kEnvironment,
               {.files = {.files = Arguments({dir / "a.dat"})}, .progress = ProgressLine::kAlone},
               quiet.streams);
  // Compared whole, not searched: with no count to wipe, not even a carriage return may come
  // before the summary.
  EXPECT_EQ(quiet.err.Text(), "vemra check: 1 file, 1 would translate, 0 would not\n");
}

// Takes nothing: a disk that is full from the first byte, or a reader gone.
class RefusingOutput final : public tool::OutputBuffer {
 public:
  explicit RefusingOutput(std::string reason) : reason_(std::move(reason)) {}

 protected:
  // Fails whenever it is handed bytes, with the reason given at construction. With an empty reason
  // the commands below still exit 1 but print no line about the write.
  void Drain(std::string_view /*bytes*/) override { Fail(reason_); }

 private:
  std::string reason_;
};

// The streams of a command whose results go to `out`.
struct Refused {
  explicit Refused(std::string reason) : out(std::move(reason)) {}
  std::istringstream in;
  RefusingOutput out;
  tool::StringOutput err;
  // Has to stay below the other three: members are initialised in the order they are declared, and
  // this one is built from them.
  tool::CommandStreams streams{in, out, err};
};

// Each command runs three times: with a write failure that has a reason, with one that has none,
// and with a working output. The last run shows that status 1 in the first two came from the
// output and not from the arguments or the file.
TEST(Commands, AFailedWriteIsExitOneAndOneLine) {
  TempDir dir;
  WriteFile(dir.path() / "a.dat", Encode(SampleEnvironment(1)));
  const std::vector<std::string> file = Arguments({dir / "a.dat"});
  using Command = std::function<int(tool::CommandStreams&)>;
  const struct {
    const char* what;
    // Each lambda has a type of its own; std::function gives them a common one so that a single
    // table can hold them.
    Command run;
  } cases[] = {
      {"show",
       [&](auto& streams) {
         return tool::ShowCommand(tool::Kind::kEnvironment, {.files = {.files = file}}, streams);
       }},
      {"show --json",
       [&](auto& streams) {
         return tool::ShowCommand(tool::Kind::kEnvironment,
                                  {.files = {.files = file}, .json = true}, streams);
       }},
      {"schema",
       [&](auto& streams) {
         return tool::SchemaCommand(tool::Kind::kEnvironment, {.form = tool::SchemaForm::kRecord},
                                    streams);
       }},
      {"check",
       [&](auto& streams) {
         return tool::CheckCommand(tool::Kind::kEnvironment, {.files = {.files = file}}, streams);
       }},
      {"check --json",
       [&](auto& streams) {
         return tool::CheckCommand(tool::Kind::kEnvironment,
                                   {.files = {.files = file}, .json = true}, streams);
       }},
      {"translate",
       [&](auto& streams) {
         return tool::TranslateCommand(tool::Kind::kEnvironment, {.file = dir / "a.dat"}, streams);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // check's summary goes to standard error whatever became of the results.
    const std::string summary = std::string(c.what).starts_with("check")
                                    ? "vemra check: 1 file, 1 would translate, 0 would not\n"
                                    : "";
    {
      Refused io("cannot write the test's output: refused");
      EXPECT_EQ(c.run(io.streams), 1);
      const std::string line = "vemra: cannot write the test's output: refused";
      // Made a string first, because comparing two char pointers would compare addresses and not
      // letters.
      if (std::string(c.what) == "translate") {
        // Nobody learnt the copy's name: it is not left lying there.
        EXPECT_EQ(io.err.Text(), line + "; the copy was deleted\n");
      } else {
        EXPECT_EQ(io.err.Text(), summary + line + "\n");
      }
    }
    {
      // Without a reason nothing is said about the write, yet the status is still 1 and, as the
      // names checked below show, translate's copy is gone in this case too.
      Refused io("");
      EXPECT_EQ(c.run(io.streams), 1);
      EXPECT_EQ(io.err.Text(), summary);
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.dat"});
    // The same command with somewhere to write succeeds.
    StringStreams io;
    EXPECT_EQ(c.run(io.streams), 0) << io.err.Text();
    EXPECT_FALSE(io.out.Text().empty());
    // Success leaves the copy a.mtmp beside the source. Removing it brings the directory back to
    // a.dat alone, which is what each round demands.
    if (std::string(c.what) == "translate") std::filesystem::remove(dir.path() / "a.mtmp");
  }
}

}  // namespace

// When the copy's name cannot be printed and the copy then cannot be
// deleted either, the line still names it.
TEST(Commands, ACopyLeftAfterAFailedWriteIsNamed) {
  MemoryFileSystem memory;
  const Path source = VEMRA_PATH("/lab/run.7.dat");
  memory.Put(source, Encode(SampleEnvironment(1)));
  FaultyFileSystem files(memory);
  // The fault hits the first delete, which is the attempt to remove the copy after its name could
  // not be printed. Only the last extension is exchanged, so run.7.dat gives run.7.mtmp.
  files.FailAt(FileOp::kDelete, 1);
  Refused io("cannot write the test's output: refused");
  EXPECT_EQ(tool::TranslateCommand(tool::Kind::kEnvironment,
                                   {.file = source, .file_system = &files}, io.streams),
            1);
  EXPECT_EQ(io.err.Text(),
            "vemra: cannot write the test's output: refused; the copy stays at /lab/run.7.mtmp: "
            "cannot delete /lab/run.7.mtmp: injected fault\n");
  // Shows that a delete was really tried and refused, so the message above was not reached some
  // other way.
  EXPECT_TRUE(files.Fired());
  // The source and the copy that could not be deleted.
  EXPECT_EQ(memory.Names().size(), 2u);
}

}  // namespace vemra::test
