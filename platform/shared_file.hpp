#pragma once

#include <memory>
#include <utility>

#include "platform/file_system.hpp"

namespace vemra {

// The caller's handle on a source that a target directory and its staged
// copies hold too: everything goes to the one file, and Close() closes it
// for all of them. Destroying the handle only lets go of it.
class SharedFile final : public File {
 public:
  explicit SharedFile(std::shared_ptr<File> file) : file_(std::move(file)) {}

  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
    return file_->ReadAt(offset, buffer);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    file_->WriteAt(offset, bytes);
  }
  std::uint64_t Size() override { return file_->Size(); }
  FileIdentity Identity() override { return file_->Identity(); }
  std::int64_t ChangeTime() override { return file_->ChangeTime(); }
  std::int64_t ChangeTimeAtOpen() override { return file_->ChangeTimeAtOpen(); }
  std::uint64_t SizeNow() override { return file_->SizeNow(); }
  bool HeldForWriting() override { return file_->HeldForWriting(); }
  void Close() override { file_->Close(); }

 private:
  std::shared_ptr<File> file_;
};

}  // namespace vemra
