#pragma once

#include <cstdint>

#include "platform/file_system.hpp"

namespace vemra {

// Copies bytes `from` up to `to` of `source` into `copy` at the same offsets
// through one buffer of fixed size, for where the kernel cannot copy. Stops
// early where the source now ends. Returns the offset it reached.
std::uint64_t CopyInChunks(File& source, File& copy, std::uint64_t from, std::uint64_t to);

}  // namespace vemra
