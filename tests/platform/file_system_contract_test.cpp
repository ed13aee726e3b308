// The file-system seam's promises (platform/file_system.hpp), checked
// against every implementation: the platform's own (POSIX natively, Win32
// under Wine) and the memory file system the other tests stand on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "support/fixtures.hpp"
#include "support/memory_file_system.hpp"

namespace vemra::test {
namespace {

// The bytes are copied by the view's length, so embedded zeros survive when the caller gives that
// length; a bare literal ends at its first zero.
Bytes Text(std::string_view text) {
  Bytes out(text.size());
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

// A folder of one file system, named by leaf.
class Folder {
 public:
  // The fixture holds its folder as a Folder pointer, so deletion goes through this base.
  virtual ~Folder() = default;
  virtual FileSystem& Files() = 0;
  virtual Path Name(const std::string& leaf) = 0;
  virtual void Put(const std::string& leaf, const Bytes& bytes) = 0;
  // Empty when the name does not exist, which keeps a missing file apart from one that holds no
  // bytes.
  virtual std::optional<Bytes> Get(const std::string& leaf) = 0;
  virtual std::vector<std::string> Leaves() = 0;
};

// Put, Get and Leaves reach the disk through the fixtures and std::filesystem rather than through
// Files(), so a test's expectations do not rest on the implementation it is checking.
class NativeFolder final : public Folder {
 public:
  FileSystem& Files() override { return NativeFileSystem(); }
  Path Name(const std::string& leaf) override { return dir_ / leaf; }
  void Put(const std::string& leaf, const Bytes& bytes) override {
    WriteFile(dir_.path() / leaf, bytes);
  }
  std::optional<Bytes> Get(const std::string& leaf) override {
    if (!std::filesystem::exists(dir_.path() / leaf)) return std::nullopt;
    return ReadFile(dir_.path() / leaf);
  }
  std::vector<std::string> Leaves() override { return dir_.Names(); }

 private:
  TempDir dir_;
};

// Here one memory_ serves both the code under test and the test's own look at the results. The
// folder is nothing but the name prefix /lab/.
class MemoryFolder final : public Folder {
 public:
  FileSystem& Files() override { return memory_; }
  Path Name(const std::string& leaf) override {
    // Path may be made of wide characters, so the leaf is converted character by character. That
    // is right for ASCII leaves only, as is the narrowing in Leaves.
    return VEMRA_PATH("/lab/") + Path(leaf.begin(), leaf.end());
  }
  void Put(const std::string& leaf, const Bytes& bytes) override { memory_.Put(Name(leaf), bytes); }
  std::optional<Bytes> Get(const std::string& leaf) override {
    if (!memory_.Exists(Name(leaf))) return std::nullopt;
    return memory_.Get(Name(leaf));
  }
  std::vector<std::string> Leaves() override {
    std::vector<std::string> leaves;
    const Path base = VEMRA_PATH("/lab/");
    for (const Path& name : memory_.Names()) {
      // Names() is not limited to this folder, so other names are skipped and the prefix is cut
      // off: /lab/t.dat becomes t.dat.
      if (!name.starts_with(base)) continue;
      const Path leaf = name.substr(base.size());
      leaves.emplace_back(leaf.begin(), leaf.end());
    }
    return leaves;
  }

 private:
  MemoryFileSystem memory_;
};

// GoogleTest constructs a new fixture for each test and parameter, so no test sees the files
// another one put in its folder.
class FileSystemContract : public testing::TestWithParam<const char*> {
 protected:
  FileSystemContract() {
    // Compared as a std::string, since == on two const char* would compare addresses. Any
    // parameter but "native" gets the memory folder.
    if (std::string(GetParam()) == "native") {
      folder_ = std::make_unique<NativeFolder>();
    } else {
      folder_ = std::make_unique<MemoryFolder>();
    }
  }
  Folder& folder() { return *folder_; }
  FileSystem& files() { return folder_->Files(); }

 private:
  std::unique_ptr<Folder> folder_;
};

// Makes a single ReadAt call and cuts the buffer to the count it returned, so a short read shows
// up in the comparison: 64 bytes asked of an 11-byte file must come back as 11.
Bytes ReadAll(File& file, std::uint64_t offset, std::size_t most) {
  Bytes buffer(most);
  buffer.resize(file.ReadAt(offset, buffer));
  return buffer;
}

TEST_P(FileSystemContract, ASourceGivesItsBytesAndAMissingOneIsToldApart) {
  folder().Put("a.dat", Text("hello world"));
  std::unique_ptr<File> source = files().OpenSource(folder().Name("a.dat"));
  EXPECT_EQ(source->Size(), 11u);
  EXPECT_EQ(ReadAll(*source, 0, 64), Text("hello world"));  // fewer only at the end
  EXPECT_EQ(ReadAll(*source, 6, 5), Text("world"));
  // Reading exactly at the end is no error: it gives zero bytes.
  EXPECT_EQ(ReadAll(*source, 11, 8), Bytes());
  source->Close();
  try {
    files().OpenSource(folder().Name("missing.dat"));
    ADD_FAILURE() << "a missing source was opened";
  } catch (const FileError& error) {
    EXPECT_EQ(error.reason(), FileError::Reason::kNotFound) << error.what();
  }
}

TEST_P(FileSystemContract, AStagedCopyLeavesNothingBehindUntilPlaced) {
  std::unique_ptr<TargetDirectory> target = files().OpenTarget(folder().Name("t.dat"));
  EXPECT_EQ(target->Look().kind, NameInfo::Kind::kNothing);
  {
    // The inner scope destroys the copy without Place while the target stays open, so the checks
    // after it see what the destructor left.
    std::unique_ptr<StagedCopy> copy = target->Stage(TargetDirectory::Access::kOwnerOnly);
    copy->Contents().WriteAt(0, Text("abc"));
    copy->Contents().WriteAt(3, Text("def"));
    EXPECT_EQ(ReadAll(copy->Contents(), 0, 16), Text("abcdef"));
  }
  // Lists the whole folder, so a staging file left under any name would be found, not just t.dat.
  EXPECT_EQ(folder().Leaves(), std::vector<std::string>());
  EXPECT_EQ(target->Look().kind, NameInfo::Kind::kNothing);
}

TEST_P(FileSystemContract, APlacedCopyReplacesTheNameAndItsRemovalSaysWhatItDid) {
  folder().Put("t.dat", Text("old"));
  std::unique_ptr<TargetDirectory> target = files().OpenTarget(folder().Name("t.dat"));
  EXPECT_EQ(target->Look().kind, NameInfo::Kind::kRegular);
  std::unique_ptr<StagedCopy> copy = target->Stage(TargetDirectory::Access::kOwnerOnly);
  copy->Contents().WriteAt(0, Text("new bytes"));
  std::unique_ptr<PlacedCopy> placed = copy->Place();
  EXPECT_EQ(folder().Get("t.dat"), Text("new bytes"));
  // The copy object is still alive here, so its staging name must be gone through Place itself and
  // not through the destructor.
  EXPECT_EQ(folder().Leaves(), std::vector<std::string>{"t.dat"});
  EXPECT_EQ(placed->Remove(), PlacedCopy::Removal::kDeleted);
  EXPECT_EQ(folder().Leaves(), std::vector<std::string>());
  EXPECT_EQ(placed->Remove(), PlacedCopy::Removal::kAlreadyGone);
}

// The copy holds on to the source its directory opened: the caller may let
// go of its handle first, and the bytes still come at their own offsets.
TEST_P(FileSystemContract, AStagedCopyCopiesTheSourceItsDirectoryOpened) {
  folder().Put("a.dat", Text("hello world"));
  std::unique_ptr<TargetDirectory> target = files().OpenTarget(folder().Name("t.dat"));
  // Opened through the target, not through files(): this is what gives copies staged afterwards a
  // source to copy from.
  std::unique_ptr<File> source = target->OpenSource(folder().Name("a.dat"));
  EXPECT_EQ(source->Size(), 11u);
  std::unique_ptr<StagedCopy> copy = target->Stage(TargetDirectory::Access::kOwnerOnly);
  copy->TakeSourcePermissions();
  copy->Reserve(11);
  source.reset();
  copy->CopyFromSource(6, 11);
  // The tail was copied first, so offsets 0 to 5 read as zeros and "world" starts at 6. The
  // explicit length 11 is needed because the literal begins with a zero.
  EXPECT_EQ(ReadAll(copy->Contents(), 0, 16), Text(std::string_view("\0\0\0\0\0\0world", 11)));
  copy->CopyFromSource(0, 6);
  copy->Place();
  EXPECT_EQ(folder().Get("t.dat"), Text("hello world"));
}

// Without a source of its directory's, or once that source is closed, a
// staged copy says so and takes nothing.
TEST_P(FileSystemContract, AStagedCopyWithoutAnOpenSourceRefusesToCopy) {
  folder().Put("a.dat", Text("hello world"));
  std::unique_ptr<TargetDirectory> target = files().OpenTarget(folder().Name("t.dat"));
  // Staged before the directory opens its source, and the order matters: the later OpenSource must
  // not give this copy a source.
  std::unique_ptr<StagedCopy> none = target->Stage(TargetDirectory::Access::kOwnerOnly);
  std::unique_ptr<File> source = target->OpenSource(folder().Name("a.dat"));
  std::unique_ptr<StagedCopy> closed = target->Stage(TargetDirectory::Access::kOwnerOnly);
  source->Close();
  // What the failure begins and ends with: the copy's own name lies between.
  const struct {
    StagedCopy& copy;
    std::string begins;
    std::string ends;
  } cases[] = {
      {*none, "cannot copy into ", ": no source was opened in its directory"},
      {*closed, "cannot copy " + DisplayPath(folder().Name("a.dat")) + " to ",
       ": the source is already closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ends);
    // Each step has its own try, so a refusal by the first cannot hide a missing one in the
    // second. std::function gives the two lambdas the common type the list needs.
    for (const auto& step : {std::function<void()>([&] { c.copy.TakeSourcePermissions(); }),
                             std::function<void()>([&] { c.copy.CopyFromSource(0, 11); })}) {
      try {
        step();
        ADD_FAILURE() << "a staged copy took from a source it does not have";
      } catch (const FileError& error) {
        const std::string what = error.what();
        EXPECT_TRUE(what.starts_with(c.begins) && what.ends_with(c.ends)) << what;
      }
    }
    c.copy.Reserve(11);  // only a hint: nothing to refuse
    // Still zero after two refused steps and a Reserve of 11, so reserving must not show in the
    // size.
    EXPECT_EQ(c.copy.Contents().Size(), 0u);
  }
}

// The parameter itself becomes the end of the test's name, so each value must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(EachFileSystem, FileSystemContract, testing::Values("native", "memory"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param);
                         });

}  // namespace
}  // namespace vemra::test
