#pragma once

#include <algorithm>
#include <vector>

#include "platform/file_system.hpp"
#include "records/byte_stream.hpp"

namespace vemra {

// Feeds the record reader from an open file through a fixed buffer, so memory
// does not grow with the file.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(File& file) : file_(file), remaining_(file.Size()), buffer_(kBufferSize) {}

  std::span<const std::byte> Next() override {
    const std::size_t got = file_.Read(buffer_);
    remaining_ -= std::min<std::uint64_t>(remaining_, got);
    return {buffer_.data(), got};
  }
  std::uint64_t Remaining() const override { return remaining_; }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  File& file_;
  std::uint64_t remaining_;
  std::vector<std::byte> buffer_;
};

class FileSink final : public ByteSink {
 public:
  explicit FileSink(File& file) : file_(file) {}
  void Write(std::span<const std::byte> bytes) override { file_.Write(bytes); }

 private:
  File& file_;
};

}  // namespace vemra
