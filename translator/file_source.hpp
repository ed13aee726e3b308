#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "platform/file_system.hpp"
#include "records/byte_stream.hpp"

namespace vemra {

// Feeds a walk from an open file through a fixed buffer, so memory does not
// grow with the file. Given a copy, it also writes every chunk it hands out
// into the copy at the same offset: the copy then holds the very bytes that
// were decoded, whatever happens to the source afterwards.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(File& file, File* copy = nullptr)
      : file_(file), copy_(copy), remaining_(file.Size()), buffer_(kBufferSize) {}

  std::span<const std::byte> Next() override {
    const std::size_t got = file_.ReadAt(offset_, buffer_);
    const std::span<const std::byte> chunk(buffer_.data(), got);
    if (copy_ != nullptr && !copy_failure_) {
      try {
        copy_->WriteAt(offset_, chunk);
        copied_ += got;
      } catch (const std::exception&) {
        // Kept for later: a record that does not decode is the first thing
        // to report, as when the copy is made after reading.
        copy_failure_ = std::current_exception();
      }
    }
    offset_ += got;
    remaining_ -= std::min<std::uint64_t>(remaining_, got);
    return chunk;
  }
  std::uint64_t Remaining() const override { return remaining_; }

  // How many of the source's first bytes are in the copy.
  std::uint64_t Copied() const { return copied_; }
  // Rethrows the failure of a write into the copy, if there was one.
  void ThrowCopyFailure() const {
    if (copy_failure_) std::rethrow_exception(copy_failure_);
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  File& file_;
  File* copy_;
  std::uint64_t offset_ = 0;
  std::uint64_t copied_ = 0;
  std::uint64_t remaining_;
  std::vector<std::byte> buffer_;
  std::exception_ptr copy_failure_;
};

}  // namespace vemra
