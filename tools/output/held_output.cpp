/*
 * Collects drained output in memory and, once the bound would be passed, moves all of it to a
 * scratch file and goes on there. Bytes arrive through the base buffer, whose flushes call Drain;
 * Release, Size and ReadAt flush first so that they also cover what is still buffered. A null
 * spill_ means that memory_ holds the bytes.
 */
#include "tools/output/held_output.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/scratch_file.hpp"

namespace vemra::tool {

// Where the output goes beyond the memory bound: a scratch file only this
// user can read, since it holds what the record's file holds.
class HeldOutput::Spill {
 public:
  void Write(const char* data, std::size_t size) {
    file_->WriteAt(size_, std::as_bytes(std::span(data, size)));
    size_ += size;
  }

  std::uint64_t Size() const { return size_; }

  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) {
    return file_->ReadAt(offset, buffer);
  }

  // Read back straight into the room of `out`.
  void CopyTo(OutputBuffer& out) {
    for (std::uint64_t offset = 0; offset < size_;) {
      // kChunk equals the buffer's capacity, so Room flushes whatever is pending and the read gets
      // the full 64 KiB, cut to what is left.
      char* const to = out.Room(kChunk);
      const auto want = static_cast<std::size_t>(
          std::min<std::uint64_t>(static_cast<std::uint64_t>(out.RoomEnd() - to), size_ - offset));
      const std::size_t got = file_->ReadAt(offset, std::as_writable_bytes(std::span(to, want)));
      // Without this check a file that ends early would keep the loop at the same offset for good.
      if (got == 0) {
        throw FileError("cannot read back byte " + std::to_string(offset) +
                        " of the temporary file that holds the output: it ends there");
      }
      out.Commit(to + got);
      offset += got;
    }
  }

 private:
  std::unique_ptr<File> file_ = MakeScratchFile();
  std::uint64_t size_ = 0;
};

HeldOutput::HeldOutput(std::size_t memory_bound) : memory_bound_(memory_bound) {}

HeldOutput::~HeldOutput() = default;

void HeldOutput::Drain(std::string_view bytes) {
  try {
    // With a bound of 10 and 8 bytes held, a piece of 2 stays in memory and a piece of 3 spills.
    if (spill_ == nullptr && memory_.size() + bytes.size() > memory_bound_) {
      spill_ = std::make_unique<Spill>();
      spill_->Write(memory_.data(), memory_.size());
      // Swapping with an empty vector gives the memory back, which clear() would not do.
      std::vector<char>().swap(memory_);
    }
    if (spill_ != nullptr) {
      spill_->Write(bytes.data(), bytes.size());
    } else {
      memory_.insert(memory_.end(), bytes.begin(), bytes.end());
    }
  } catch (const std::exception& error) {
    Fail(error.what());
  }
}

bool HeldOutput::Release(OutputBuffer& out) {
  Flush();
  if (Failed()) return false;
  try {
    if (spill_ != nullptr) {
      spill_->CopyTo(out);
    } else {
      out.Append(std::string_view(memory_.data(), memory_.size()));
    }
  } catch (const std::exception& error) {
    // An exception from the drain of `out` lands here too and becomes this buffer's failure.
    Fail(error.what());
    return false;
  }
  return true;
}

std::uint64_t HeldOutput::Size() {
  Flush();
  return spill_ != nullptr ? spill_->Size() : memory_.size();
}

std::size_t HeldOutput::ReadAt(std::uint64_t offset, std::span<std::byte> buffer) {
  const std::uint64_t size = Size();
  // Also keeps size - offset below from wrapping around.
  if (offset >= size) return 0;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
  if (spill_ == nullptr) {
    std::memcpy(buffer.data(), memory_.data() + offset, want);
    return want;
  }
  return spill_->ReadAt(offset, buffer.first(want));
}

}  // namespace vemra::tool
