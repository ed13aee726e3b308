#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "tools/output/output_sink.hpp"

namespace vemra::tool {

// Output held back until it is known to be whole, so that a failure part way
// prints nothing: `show --json` reads the record once and still prints no
// half document. The text stays in memory up to `memory_bound` bytes and
// beyond that goes to a temporary file that only this user can read, gone
// again when this is destroyed, so memory does not grow with the record.
// A failure to hold it (the temporary file cannot be written) is this
// buffer's failure.
class HeldOutput final : public OutputBuffer {
 public:
  explicit HeldOutput(std::size_t memory_bound = kDefaultMemoryBound);
  ~HeldOutput() override;
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  // Appends everything held to `out`, in order; false, with the reason in
  // Failure(), when what was held cannot be read back.
  bool Release(OutputBuffer& out);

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
