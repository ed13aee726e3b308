#pragma once

#include <cstdint>
#include <span>

#include "platform/file_system.hpp"

namespace vemra {

// True when the first `size` bytes of `source` read now are the bytes a
// translation decoded: those the copy holds, and from `held_offset` on those
// of `held`, the chunk read last and not yet written. A writer busy on the
// source while it was read makes them differ, and the copy would otherwise
// hold a record made of two versions.
bool SourceStillHolds(File& source, File& copy, std::uint64_t size, std::uint64_t held_offset,
                      std::span<const std::byte> held);

}  // namespace vemra
