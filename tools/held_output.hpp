#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

namespace vemra::tool {

// Output held back until it is known to be whole, so that a failure part way
// prints nothing: `show --json` reads the record once and still prints no
// half document. The text stays in memory up to `memory_bound` bytes and
// beyond that goes to a temporary file that only this user can read, gone
// again when this is destroyed, so memory does not grow with the record.
class HeldOutput final : public std::streambuf {
 public:
  explicit HeldOutput(std::size_t memory_bound = kDefaultMemoryBound);
  ~HeldOutput() override;
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  // Writes everything held to `out`, in order.
  void Release(std::ostream& out);

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  static constexpr std::size_t kDefaultMemoryBound = 4 << 20;
  static constexpr std::size_t kChunk = 64 * 1024;
  // Moves what the put area holds into memory, or into the file once the
  // memory bound would be passed.
  void Drain();

  std::size_t memory_bound_;
  std::vector<char> chunk_;
  std::vector<char> memory_;
  class Spill;
  std::unique_ptr<Spill> spill_;
};

}  // namespace vemra::tool
