/*
 * Keeps written bytes in memory up to a bound, then in a scratch file with a small tail in front
 * of it. After the spill, in_file_ is both the file's length and the place of the next write, and
 * size_ counts file and tail together. Reading flushes the tail first, so ReadAt may write to the
 * file.
 */
#include "tools/output/spill_buffer.hpp"

#include <algorithm>
#include <cstring>

#include "platform/scratch_file.hpp"

namespace vemra::tool {

SpillBuffer::SpillBuffer(std::size_t memory_bound) : memory_bound_(memory_bound) {}

SpillBuffer::~SpillBuffer() = default;

void SpillBuffer::Write(std::span<const std::byte> bytes) {
  size_ += bytes.size();
  if (file_ == nullptr) {
    if (memory_.size() + bytes.size() <= memory_bound_) {
      memory_.insert(memory_.end(), bytes.begin(), bytes.end());
      return;
    }
    file_ = MakeScratchFile();
    file_->WriteAt(0, memory_);
    in_file_ = memory_.size();
    std::vector<std::byte>().swap(memory_);
    tail_.reserve(kChunk);
  }
  // The tail must go out before a large piece is written directly, or the bytes would change
  // order. A tail of 60 KiB and a piece of 10 KiB flush the 60 and keep the 10.
  if (tail_.size() + bytes.size() > kChunk) FlushTail();
  if (bytes.size() >= kChunk) {
    file_->WriteAt(in_file_, bytes);
    in_file_ += bytes.size();
  } else {
    tail_.insert(tail_.end(), bytes.begin(), bytes.end());
  }
}

void SpillBuffer::FlushTail() {
  if (tail_.empty()) return;
  file_->WriteAt(in_file_, tail_);
  in_file_ += tail_.size();
  tail_.clear();
}

std::size_t SpillBuffer::ReadAt(std::uint64_t offset, std::span<std::byte> buffer) {
  if (offset >= size_) return 0;
  const auto want =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - offset));
  if (file_ == nullptr) {
    std::memcpy(buffer.data(), memory_.data() + offset, want);
    return want;
  }
  // The file alone then holds everything below size_.
  FlushTail();
  return file_->ReadAt(offset, buffer.first(want));
}

void SpillBuffer::CopyTo(ByteSink& out) {
  if (file_ == nullptr) {
    out.Write(memory_);
    return;
  }
  std::vector<std::byte> chunk(kChunk);
  for (std::uint64_t offset = 0; offset < size_;) {
    const std::size_t got = ReadAt(offset, chunk);
    if (got == 0) throw FileError("the temporary file that holds the output ended early");
    out.Write(std::span(chunk).first(got));
    offset += got;
  }
}

}  // namespace vemra::tool
