#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/file_system.hpp"
#include "records/byte_stream.hpp"

namespace vemra::tool {

// Bytes held back in order: in memory up to `memory_bound`, and from then on
// all of them in a scratch file of this user's alone in the temporary folder
// (platform/scratch_file.hpp), so memory stays within the bound whatever is
// held. Throws FileError when the scratch file fails.
class SpillBuffer final : public ByteSink {
 public:
  explicit SpillBuffer(std::size_t memory_bound);
  ~SpillBuffer() override;
  SpillBuffer(const SpillBuffer&) = delete;
  SpillBuffer& operator=(const SpillBuffer&) = delete;

  void Write(std::span<const std::byte> bytes) override;
  std::uint64_t Size() const { return size_; }
  // Reads up to `buffer.size()` bytes held from `offset`; fewer only at the end.
  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer);
  // Everything held, in order, a chunk at a time.
  void CopyTo(ByteSink& out);

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  void FlushTail();

  std::size_t memory_bound_;
  std::vector<std::byte> memory_;  // all that is held, until it spills
  std::unique_ptr<File> file_;     // once spilled: what is held, but for
  std::vector<std::byte> tail_;    // the last bytes, written a chunk at a time
  std::uint64_t in_file_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace vemra::tool
