// WriteOutput: the output a user named, as a shell's redirection would take
// it, yet never written through a name.
#include "tools/output/output_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "support/fixtures.hpp"
#include "support/link_folder.hpp"

namespace vemra::test {
namespace {

namespace fs = std::filesystem;

void WriteBytes(const Path& output, const Bytes& bytes) {
  tool::WriteOutput(output, [&](tool::OutputBuffer& out) { out.Append(bytes); });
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
                                 [](tool::OutputBuffer& out) {
                                   out.Append(Hex({5}));
                                   throw std::runtime_error("the record failed");
                                 }),
               std::runtime_error);
  EXPECT_EQ(dir.Names(), before);
  EXPECT_EQ(ReadFile(dir.path() / "new.dat"), bytes);
}

}  // namespace
}  // namespace vemra::test
