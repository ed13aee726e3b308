#include "platform/scratch_file.hpp"

#include <filesystem>

namespace vemra {
namespace {

// A staged copy that is never placed: a fresh file of ours, owner-only,
// deleted with the object.
class ScratchFile final : public File {
 public:
  ScratchFile()
      : directory_(NativeFileSystem().OpenTarget(
            (std::filesystem::temp_directory_path() / "vemra-output").native())),
        copy_(directory_->Stage(TargetDirectory::Access::kOwnerOnly)) {}

  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
    return copy_->Contents().ReadAt(offset, buffer);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    copy_->Contents().WriteAt(offset, bytes);
  }
  std::uint64_t Size() override { return copy_->Contents().Size(); }
  FileIdentity Identity() override { return {}; }
  void Close() override {}

 private:
  std::unique_ptr<TargetDirectory> directory_;
  std::unique_ptr<StagedCopy> copy_;
};

}  // namespace

std::unique_ptr<File> MakeScratchFile() { return std::make_unique<ScratchFile>(); }

}  // namespace vemra
