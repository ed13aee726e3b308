// Where the tool's output goes: the output buffer hands on every byte in
// order, a line at a time where it is asked to, and tells a failure to write
// with the system's reason.
#include "tools/output/output_sink.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.hpp"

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

// Hands on each piece as it comes, to show where the buffer cut.
class Pieces final : public tool::OutputBuffer {
 public:
  explicit Pieces(Flushing flushing) : OutputBuffer(flushing) {}
  std::vector<std::string> pieces;

 protected:
  void Drain(std::string_view bytes) override { pieces.emplace_back(bytes); }
};

// Standard error's lines go out as they end, each whole in one piece; the
// results wait until the buffer is full.
TEST(OutputBuffer, ALineBufferHandsOnEachLineWholeAsItEnds) {
  using Flushing = tool::OutputBuffer::Flushing;
  Pieces lines(Flushing::kEachLine);
  lines << "vemra: " << std::string("a.dat") << ": " << 3 << '\n';
  lines << "two\nlines\n";
  lines.Append(2, '\n');
  lines << "\rvemra check: 21 files";
  EXPECT_EQ(lines.pieces, (std::vector<std::string>{"vemra: a.dat: 3\n", "two\nlines\n", "\n\n"}));
  lines.Flush();
  EXPECT_EQ(lines.pieces.back(), "\rvemra check: 21 files");

  Pieces results(Flushing::kWhenFull);
  results << "a.dat: 100 NoError\n" << 'b' << '\n';
  EXPECT_TRUE(results.pieces.empty());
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

}  // namespace
}  // namespace vemra::test
