#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/file_system.hpp"
#include "records/byte_stream.hpp"

namespace vemra {

// Feeds a walk from an open file through a fixed buffer, so memory does not
// grow with the file.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(File& file) : file_(file), remaining_(file.Size()), buffer_(kBufferSize) {}

  std::span<const std::byte> Next() override {
    const std::size_t got = file_.ReadAt(offset_, buffer_);
    offset_ += got;
    remaining_ -= std::min<std::uint64_t>(remaining_, got);
    return {buffer_.data(), got};
  }
  std::uint64_t Remaining() const override { return remaining_; }

 private:
  static constexpr std::size_t kBufferSize = 256 * 1024;
  File& file_;
  std::uint64_t offset_ = 0;
  std::uint64_t remaining_;
  std::vector<std::byte> buffer_;
};

}  // namespace vemra
