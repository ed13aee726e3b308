#include "platform/chunked_copy.hpp"

#include <algorithm>
#include <memory>
#include <span>

namespace vemra {

std::uint64_t CopyInChunks(File& source, File& copy, std::uint64_t from, std::uint64_t to) {
  // Small enough to stay in the cache; nothing in it is read before it is
  // filled, so it is not zeroed.
  constexpr std::size_t kChunk = 64 * 1024;
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(kChunk);
  while (from < to) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kChunk));
    const std::size_t got = source.ReadAt(from, std::span(buffer.get(), want));
    if (got == 0) break;
    copy.WriteAt(from, std::span<const std::byte>(buffer.get(), got));
    from += got;
    if (got < want) break;
  }
  return from;
}

}  // namespace vemra
