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

constexpr std::uint64_t kPiece = 64 * 1024;

}  // namespace

bool SourceStillHolds(File& source, File& copy, std::uint64_t size, std::uint64_t held_offset,
                      std::span<const std::byte> held) {
  const auto buffer_size = static_cast<std::size_t>(std::min(size, kPiece));
  // Filled before they are compared, so not zeroed.
  const auto now = std::make_unique_for_overwrite<std::byte[]>(buffer_size);
  const auto then = std::make_unique_for_overwrite<std::byte[]>(buffer_size);
  const std::uint64_t held_end = held_offset + held.size();
  // The source is read again in pieces whose borders lie half-way between
  // those of the first read: a writer that tore the first read at a border
  // would have to tear this one at two others in the same way.
  for (std::uint64_t offset = 0; offset < size;) {
    const std::uint64_t border = ((offset + kPiece / 2) / kPiece + 1) * kPiece - kPiece / 2;
    const std::uint64_t end = std::min(size, border);
    if (!ReadFully(source, offset, {now.get(), static_cast<std::size_t>(end - offset)})) {
      return false;
    }
    // Compared with the decoded bytes: the held chunk's, or the copy's.
    for (std::uint64_t at = offset; at < end;) {
      const bool in_held = at >= held_offset && at < held_end;
      const std::uint64_t part_end =
          in_held ? std::min(end, held_end) : (at < held_offset ? std::min(end, held_offset) : end);
      const auto length = static_cast<std::size_t>(part_end - at);
      const std::byte* decoded = then.get();
      if (in_held) {
        decoded = held.data() + (at - held_offset);
      } else if (!ReadFully(copy, at, {then.get(), length})) {
        return false;
      }
      if (std::memcmp(now.get() + (at - offset), decoded, length) != 0) return false;
      at = part_end;
    }
    offset = end;
  }
  return true;
}

}  // namespace vemra
