#include "translator/record_recheck.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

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

bool SourceStillHolds(File& source, File& copy, std::uint64_t size) {
  constexpr std::uint64_t kChunk = 64 * 1024;
  const auto buffer_size = static_cast<std::size_t>(std::min(size, kChunk));
  std::vector<std::byte> now(buffer_size);
  std::vector<std::byte> then(buffer_size);
  for (std::uint64_t offset = 0; offset < size;) {
    const auto want = static_cast<std::size_t>(std::min(size - offset, kChunk));
    if (!ReadFully(source, offset, std::span(now).first(want)) ||
        !ReadFully(copy, offset, std::span(then).first(want)) ||
        std::memcmp(now.data(), then.data(), want) != 0) {
      return false;
    }
    offset += want;
  }
  return true;
}

}  // namespace vemra
