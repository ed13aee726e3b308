// Where the commands' results go: the output buffer hands on every byte in
// order, tells a failure to write with the system's reason, and every
// command turns that failure into exit status 1 and one line.
#include "tools/output/output_sink.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "support/faulty_file_system.hpp"
#include "support/fixtures.hpp"
#include "tools/cli/commands.hpp"
#include "tools/text/code_page.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

namespace vemra::test {
namespace {

// Text of every length around the buffer's size, in pieces of every size.
std::string AppendPieces(tool::OutputBuffer& out) {
  std::string text;
  for (std::size_t piece = 1; text.size() < 5 * tool::OutputBuffer::kCapacity;
       piece = piece * 7 + 3) {
    const std::string part(piece, static_cast<char>('a' + piece % 26));
    out.Append(part);
    out.Append('\n');
    out.Append(piece % 5, ' ');
    out << piece;
    text += part + '\n' + std::string(piece % 5, ' ') + std::to_string(piece);
  }
  out.Append(3 * tool::OutputBuffer::kCapacity, '.');
  return text + std::string(3 * tool::OutputBuffer::kCapacity, '.');
}

TEST(OutputBuffer, HandsOnEveryByteInOrder) {
  tool::StringOutput out;
  const std::string text = AppendPieces(out);
  EXPECT_TRUE(out.Text() == text) << out.Text().size() << " bytes of " << text.size();
  EXPECT_FALSE(out.Failed());
}

#ifndef _WIN32
TEST(OutputSink, WritesAFileWholeAndTellsAFailureWithTheSystemsReason) {
  TempDir dir;
  const std::string path = dir.path() / "out.txt";
  std::string text;
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    tool::OutputSink out(fd, "out.txt");
    text = AppendPieces(out);
    out.Flush();
    EXPECT_FALSE(out.Failed()) << out.Failure();
    ::close(fd);
  }
  const Bytes written = ReadFile(path);
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(written.data()), written.size()) == text);

  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  tool::OutputSink out(full, "standard output");
  out << "a line\n";
  out.Flush();
  out << "the first failure is the one told";
  out.Flush();
  EXPECT_TRUE(out.Failed());
  EXPECT_EQ(out.Failure(), "cannot write standard output: No space left on device");
  ::close(full);
}

// Where SIGPIPE is ignored, a pipe whose reader went away fails in silence,
// as the signal would have ended the program.
TEST(OutputSink, AReaderGoneAwayIsAQuietFailure) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  {
    tool::OutputSink out(ends[1], "standard output");
    out << "nobody reads this\n";
    out.Flush();
    EXPECT_TRUE(out.Failed());
    EXPECT_EQ(out.Failure(), "");
  }
  std::signal(SIGPIPE, previous);
  ::close(ends[1]);
}
#endif

// Takes nothing: a disk that is full from the first byte, or a reader gone.
class RefusingOutput final : public tool::OutputBuffer {
 public:
  explicit RefusingOutput(std::string reason) : reason_(std::move(reason)) {}

 protected:
  void Drain(std::string_view /*bytes*/) override { Fail(reason_); }

 private:
  std::string reason_;
};

TEST(Commands, AFailedWriteIsExitOneAndOneLine) {
  TempDir dir;
  WriteFile(dir.path() / "a.dat", Encode(SampleEnvironment(1)));
  const Path file = dir / "a.dat";
  const tool::CodePage& page = tool::CodePage::Default();
  using Command = std::function<int(tool::OutputBuffer&, std::ostream&)>;
  const struct {
    const char* what;
    Command run;
  } cases[] = {
      {"show",
       [&](auto& out, auto& err) {
         return tool::ShowCommand(tool::Kind::kEnvironment, file, false, page, out, err);
       }},
      {"show --json",
       [&](auto& out, auto& err) {
         return tool::ShowCommand(tool::Kind::kEnvironment, file, true, page, out, err);
       }},
      {"schema",
       [&](auto& out, auto& err) {
         return tool::SchemaCommand(tool::Kind::kEnvironment, tool::SchemaForm::kRecord, out, err);
       }},
      {"check",
       [&](auto& out, auto& err) {
         return tool::CheckCommand(tool::Kind::kEnvironment, {file}, {}, out, err);
       }},
      {"check --json",
       [&](auto& out, auto& err) {
         return tool::CheckCommand(tool::Kind::kEnvironment, {file}, {.json = true}, out, err);
       }},
      {"translate",
       [&](auto& out, auto& err) {
         return tool::TranslateCommand(tool::Kind::kEnvironment, file, out, err);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // check's summary goes to standard error whatever became of the results.
    const std::string summary = std::string(c.what).starts_with("check")
                                    ? "vemra check: 1 file, 1 would translate, 0 would not\n"
                                    : "";
    {
      RefusingOutput out("cannot write the test's output: refused");
      std::ostringstream err;
      EXPECT_EQ(c.run(out, err), 1);
      const std::string line = "vemra: cannot write the test's output: refused";
      if (std::string(c.what) == "translate") {
        // Nobody learnt the copy's name: it is not left lying there.
        EXPECT_EQ(err.str(), line + "; the copy was deleted\n");
      } else {
        EXPECT_EQ(err.str(), summary + line + "\n");
      }
    }
    {
      RefusingOutput out("");
      std::ostringstream err;
      EXPECT_EQ(c.run(out, err), 1);
      EXPECT_EQ(err.str(), summary);
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.dat"});
    // The same command with somewhere to write succeeds.
    tool::StringOutput out;
    std::ostringstream err;
    EXPECT_EQ(c.run(out, err), 0) << err.str();
    EXPECT_FALSE(out.Text().empty());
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
  files.FailAt(FileOp::kDelete, 1);
  RefusingOutput out("cannot write the test's output: refused");
  std::ostringstream err;
  EXPECT_EQ(tool::TranslateCommand(tool::Kind::kEnvironment, source, out, err, files), 1);
  EXPECT_EQ(err.str(),
            "vemra: cannot write the test's output: refused; the copy stays at /lab/run.7.mtmp: "
            "cannot delete /lab/run.7.mtmp: injected fault\n");
  EXPECT_TRUE(files.Fired());
  EXPECT_EQ(memory.Names().size(), 2u);
}

}  // namespace vemra::test
