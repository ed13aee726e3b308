#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "platform/file_system.hpp"
#include "records/byte_stream.hpp"
#include "translator/deferred_failure.hpp"

namespace vemra {

// Feeds a walk from an open file through a fixed buffer, so memory does not
// grow with the file, and never past `size`, the size the file had when it
// was opened: a file that reads more than it holds (some files of /proc) is
// taken only that far. Given a copy, it also writes every chunk it hands out
// into the copy at the same offset, so that the copy holds the very bytes
// that were decoded; the last chunk is held back until WriteHeld(), which can
// patch it first (a record that fits in one chunk then costs one write). A
// failed write is kept in `copy_failure`, and nothing more is written.
class FileSource final : public ByteSource {
 public:
  FileSource(File& file, std::uint64_t size, File* copy = nullptr,
             DeferredFailure* copy_failure = nullptr)
      : file_(file),
        copy_(copy),
        copy_failure_(copy_failure),
        remaining_(size),
        capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBufferSize))),
        // Every byte of it is read before it is used, so it is not zeroed.
        buffer_(std::make_unique_for_overwrite<std::byte[]>(capacity_)) {}

  std::span<const std::byte> Next() override {
    WriteHeldToCopy();
    held_offset_ = offset_;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, capacity_));
    held_size_ = want == 0 ? 0 : file_.ReadAt(offset_, {buffer_.get(), want});
    offset_ += held_size_;
    // A file that ends early ends the input here.
    remaining_ = held_size_ == 0 ? 0 : remaining_ - held_size_;
    return {buffer_.get(), held_size_};
  }
  std::uint64_t Remaining() const override { return remaining_; }

  // How many of the file's first bytes were read.
  std::uint64_t Read() const { return offset_; }

  // The chunk read last, not yet in the copy: where it starts, and its bytes.
  std::uint64_t HeldOffset() const { return held_offset_; }
  std::span<const std::byte> Held() const { return {buffer_.get(), held_size_}; }

  // Writes the held chunk into the copy, with four zero bytes at each of the
  // `zeroed` offsets that fall inside it. Returns the offsets that do not.
  std::vector<std::uint64_t> WriteHeld(const std::vector<std::uint64_t>& zeroed) {
    std::vector<std::uint64_t> outside;
    for (const std::uint64_t offset : zeroed) {
      if (offset >= held_offset_ && offset + 4 <= held_offset_ + held_size_) {
        std::memset(buffer_.get() + (offset - held_offset_), 0, 4);
      } else {
        outside.push_back(offset);
      }
    }
    WriteHeldToCopy();
    copy_failure_->Rethrow();
    return outside;
  }

 private:
  void WriteHeldToCopy() {
    if (copy_ == nullptr || held_size_ == 0) return;
    copy_failure_->Try([&] { copy_->WriteAt(held_offset_, {buffer_.get(), held_size_}); });
    held_size_ = 0;
  }

  static constexpr std::size_t kBufferSize = 64 * 1024;
  File& file_;
  File* copy_;
  DeferredFailure* copy_failure_;
  std::uint64_t offset_ = 0;
  std::uint64_t remaining_;
  std::size_t capacity_;
  std::unique_ptr<std::byte[]> buffer_;
  std::uint64_t held_offset_ = 0;
  std::size_t held_size_ = 0;
};

}  // namespace vemra
