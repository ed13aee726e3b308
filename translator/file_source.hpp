#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/file_system.hpp"
#include "records/byte_stream.hpp"
#include "translator/deferred_failure.hpp"

namespace vemra {

// Feeds a walk from an open file through a fixed buffer, so memory does not
// grow with the file, and never past `size`, the size the file had when it
// was opened: a file that reads more than it holds (some files of /proc) is
// taken only that far. Given a copy, it also writes every chunk it hands out
// into the copy at the same offset: the copy then holds the very bytes that
// were decoded. A failed write is kept in `copy_failure`, and nothing more is
// written.
class FileSource final : public ByteSource {
 public:
  FileSource(File& file, std::uint64_t size, File* copy = nullptr,
             DeferredFailure* copy_failure = nullptr)
      : file_(file),
        copy_(copy),
        copy_failure_(copy_failure),
        remaining_(size),
        buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBufferSize))) {}

  std::span<const std::byte> Next() override {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kBufferSize));
    const std::size_t got = want == 0 ? 0 : file_.ReadAt(offset_, std::span(buffer_).first(want));
    const std::span<const std::byte> chunk(buffer_.data(), got);
    if (copy_ != nullptr && got != 0 &&
        copy_failure_->Try([&] { copy_->WriteAt(offset_, chunk); })) {
      copied_ += got;
    }
    offset_ += got;
    // A file that ends early ends the input here.
    remaining_ = got == 0 ? 0 : remaining_ - got;
    return chunk;
  }
  std::uint64_t Remaining() const override { return remaining_; }

  // How many of the source's first bytes are in the copy.
  std::uint64_t Copied() const { return copied_; }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  File& file_;
  File* copy_;
  DeferredFailure* copy_failure_;
  std::uint64_t offset_ = 0;
  std::uint64_t copied_ = 0;
  std::uint64_t remaining_;
  std::vector<std::byte> buffer_;
};

}  // namespace vemra
