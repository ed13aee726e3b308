#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tools/output/output_sink.hpp"

namespace vemra::tool {

// Output held back until it is known to be whole, so that a failure part way
// prints nothing: `show --json` reads the record once and still prints no
// half document, build writes no half record. The bytes stay in memory up to
// `memory_bound` and beyond that all go to a temporary file that only this
// user can read, gone again when this is destroyed, so memory does not grow
// with what is held. A failure to hold them (the temporary file cannot be
// written) is this buffer's failure.
class HeldOutput final : public OutputBuffer {
 public:
  explicit HeldOutput(std::size_t memory_bound = kDefaultMemoryBound);
  ~HeldOutput() override;
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  // Appends everything held to `out`, in order; false, with the reason in
  // Failure(), when what was held cannot be read back.
  bool Release(OutputBuffer& out);

  // How many bytes are held.
  std::uint64_t Size();
  // Reads up to `buffer.size()` bytes held from `offset`; fewer only at the
  // end (0: none there). Throws FileError when the temporary file cannot be
  // read.
  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer);

 protected:
  // Into memory, or into the file once the memory bound would be passed.
  void Drain(std::string_view bytes) override;

 private:
  static constexpr std::size_t kDefaultMemoryBound = 4 << 20;
  static constexpr std::size_t kChunk = 64 * 1024;

  std::size_t memory_bound_;
  std::vector<char> memory_;
  class Spill;
  std::unique_ptr<Spill> spill_;
};

}  // namespace vemra::tool
