#include "translator/record_recheck.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vemra {
namespace {

// Fills `buffer` from `offset`, short only at the end of the file.
bool ReadFully(File& file, std::uint64_t offset, std::span<std::byte> buffer) {
  while (!buffer.empty()) {
    const std::size_t got = file.ReadAt(offset, buffer);
    if (got == 0) return false;
    buffer = buffer.subspan(got);
    offset += got;
  }
  return true;
}

}  // namespace

bool SourceStillHolds(File& source, File& copy, std::uint64_t size, std::uint64_t held_offset,
                      std::span<const std::byte> held) {
  constexpr std::uint64_t kChunk = 64 * 1024;
  const auto buffer_size = static_cast<std::size_t>(std::min(size, kChunk));
  // Filled before they are compared, so not zeroed.
  const auto now = std::make_unique_for_overwrite<std::byte[]>(buffer_size);
  const auto then = std::make_unique_for_overwrite<std::byte[]>(buffer_size);
  const std::uint64_t held_end = held_offset + held.size();
  for (std::uint64_t offset = 0; offset < size;) {
    // Up to the next border between the copy's bytes and the held ones.
    std::uint64_t end = std::min(size, offset + kChunk);
    if (offset < held_offset) end = std::min(end, held_offset);
    if (offset >= held_offset && offset < held_end) end = std::min(end, held_end);
    const auto want = static_cast<std::size_t>(end - offset);
    if (!ReadFully(source, offset, {now.get(), want})) return false;
    const std::byte* decoded = then.get();
    if (offset >= held_offset && offset < held_end) {
      decoded = held.data() + (offset - held_offset);
    } else if (!ReadFully(copy, offset, {then.get(), want})) {
      return false;
    }
    if (std::memcmp(now.get(), decoded, want) != 0) return false;
    offset = end;
  }
  return true;
}

}  // namespace vemra
