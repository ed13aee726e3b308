// vemra show over a file that is cut while it is read: the JSON form is
// printed whole or not at all, and the tree never claims a negative rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>

#include "support/fixtures.hpp"
#include "support/string_streams.hpp"
#include "tools/cli/commands.hpp"
#include "tools/output/held_output.hpp"
#include "tools/output/output_sink.hpp"
#include "tools/text/code_page.hpp"

namespace vemra::test {
namespace {

// One file, whose bytes are cut to `cut_to` right after the read that
// reaches `cut_after`, as another program truncating it would; its size may
// be told wrong, as some files of /proc tell 0.
class CuttingFileSystem final : public FileSystem {
 public:
  struct Cut {
    std::uint64_t after = 0;
    std::size_t to = 0;
  };
  CuttingFileSystem(Bytes bytes, std::optional<Cut> cut,
                    std::optional<std::uint64_t> told_size = std::nullopt)
      : bytes_(std::move(bytes)), cut_(cut), told_size_(told_size) {}

  std::unique_ptr<File> OpenSource(const Path& /*path*/) override {
    return std::make_unique<CutFile>(*this);
  }
  std::unique_ptr<TargetDirectory> OpenTarget(const Path&) override { throw Unused(); }
  std::int64_t Now() override { return 0; }
  void Pause(std::int64_t) override {}

 private:
  static FileError Unused() { return FileError("show writes nothing"); }

  class CutFile final : public File {
   public:
    explicit CutFile(CuttingFileSystem& owner) : owner_(owner) {}
    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
      Bytes& bytes = owner_.bytes_;
      const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes.size()));
      const std::size_t got = std::min(buffer.size(), bytes.size() - at);
      if (got != 0) std::memcpy(buffer.data(), bytes.data() + at, got);
      if (owner_.cut_ && offset + got >= owner_.cut_->after) {
        bytes.resize(std::min(bytes.size(), owner_.cut_->to));
        owner_.cut_.reset();
      }
      return got;
    }
    void WriteAt(std::uint64_t, std::span<const std::byte>) override { throw Unused(); }
    std::uint64_t Size() override { return owner_.told_size_.value_or(owner_.bytes_.size()); }
    FileIdentity Identity() override { return {1, 1}; }
    void Close() override {}

   private:
    CuttingFileSystem& owner_;
  };

  Bytes bytes_;
  std::optional<Cut> cut_;
  std::optional<std::uint64_t> told_size_;
};

struct Shown {
  int status;
  std::string out;
  std::string err;
};

Shown Show(bool json, CuttingFileSystem file_system) {
  StringStreams io;
  const int status = tool::ShowCommand(
      tool::Kind::kEnvironment,
      {.files = {.files = {"big.dat"}}, .json = json, .file_system = &file_system}, io.streams);
  return {status, io.out.Text(), io.err.Text()};
}

// A record more than two of the reader's 64 KiB buffers long.
MdtaHeader BigRecord() {
  MdtaHeader record = SampleEnvironment(1);
  record.EnvironmentLabels.Units = UnitArray(1, 40000);
  return record;
}

TEST(ShowCommand, JsonOfAFileCutWhileItIsReadIsWholeOrNothing) {
  const Bytes bytes = Concat({Encode(BigRecord()), Hex({0xAB})});
  ASSERT_GT(bytes.size(), 2u * 64 * 1024);
  const Shown whole = Show(true, CuttingFileSystem(bytes, std::nullopt));
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(whole.out.back(), '\n');

  // Cut right after the record was read whole: a second read would find
  // half a record, and the document printed so far would stay half.
  const Shown cut_after_reading =
      Show(true, CuttingFileSystem(bytes, CuttingFileSystem::Cut{bytes.size() - 1, 70000}));
  EXPECT_EQ(cut_after_reading.status, 0) << cut_after_reading.err;
  EXPECT_TRUE(cut_after_reading.out == whole.out)
      << "printed " << cut_after_reading.out.size() << " of the document's " << whole.out.size()
      << " bytes";

  // Cut after the first buffer: the record ends early, and nothing is printed.
  const Shown cut_while_reading =
      Show(true, CuttingFileSystem(bytes, CuttingFileSystem::Cut{1, 70000}));
  EXPECT_EQ(cut_while_reading.status, 1);
  EXPECT_EQ(cut_while_reading.out, "");
  EXPECT_NE(
      cut_while_reading.err.find("cannot decode big.dat as MdtaHeader: unexpected end of file"),
      std::string::npos)
      << cut_while_reading.err;
  // Where it ended is where the reads stopped, not the size told at the start.
  EXPECT_NE(cut_while_reading.err.find("the file ends at byte 70000"), std::string::npos)
      << cut_while_reading.err;
}

// The record is read no further than the size the file told when it was
// opened: a file that tells 0 (as some files of /proc do) shows no record,
// and never a negative rest.
TEST(ShowCommand, TreeReadsNoFurtherThanTheSizeTold) {
  const Bytes bytes = Encode(SampleEnvironment(1));
  const std::string record_size = "record size: " + std::to_string(bytes.size()) + " bytes\n";
  const Shown told_zero = Show(false, CuttingFileSystem(bytes, std::nullopt, 0));
  EXPECT_EQ(told_zero.status, 1);
  EXPECT_EQ(told_zero.out.find("record size"), std::string::npos) << told_zero.out;
  EXPECT_NE(told_zero.err.find("unexpected end of file at byte 0"), std::string::npos)
      << told_zero.err;
  const Shown told_more = Show(false, CuttingFileSystem(bytes, std::nullopt, bytes.size() + 5));
  EXPECT_NE(told_more.out.find(record_size + "file size: " + std::to_string(bytes.size() + 5) +
                               " bytes (5 after the record)\n"),
            std::string::npos)
      << told_more.out;
}

TEST(HeldOutput, GivesBackEverythingInOrderPastItsMemoryBound) {
  for (std::size_t bound : {std::size_t{0}, std::size_t{100}, std::size_t{1} << 20}) {
    SCOPED_TRACE(bound);
    std::string text;
    for (int i = 0; i < 30000; ++i) text += std::to_string(i) + ',';
    tool::HeldOutput held(bound);
    // In pieces of every size, from one byte to more than the buffer.
    for (std::size_t at = 0, piece = 1; at < text.size(); at += piece, piece = piece * 3 + 1) {
      held.Append(std::string_view(text).substr(at, piece));
    }
    tool::StringOutput out;
    ASSERT_TRUE(held.Release(out)) << held.Failure();
    EXPECT_EQ(out.Text(), text);
  }
}

#ifndef _WIN32
// What does not fit in memory goes to a scratch file in TMPDIR, not in /tmp
// whatever TMPDIR says, and leaves no name there.
TEST(HeldOutput, HoldsWhatDoesNotFitInTmpdir) {
  TempDir dir;
  const char* const before = std::getenv("TMPDIR");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  const auto held_in = [](const std::filesystem::path& folder, tool::StringOutput& out) {
    ::setenv("TMPDIR", folder.c_str(), 1);
    tool::HeldOutput held(0);
    held.Append("held beyond a bound of nothing");
    const bool released = held.Release(out);
    return released ? std::string() : held.Failure();
  };
  tool::StringOutput out;
  EXPECT_EQ(held_in(dir.path(), out), "");
  EXPECT_EQ(out.Text(), "held beyond a bound of nothing");
  EXPECT_TRUE(dir.Names().empty());
  const std::filesystem::path missing = dir.path() / "missing";
  tool::StringOutput nowhere;
  EXPECT_EQ(held_in(missing, nowhere), "cannot create a temporary file in " + missing.string() +
                                           ": No such file or directory");
  if (saved) {
    ::setenv("TMPDIR", saved->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}
#endif

}  // namespace
}  // namespace vemra::test
