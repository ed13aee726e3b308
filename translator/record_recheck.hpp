#pragma once

#include <cstdint>

#include "platform/file_system.hpp"

namespace vemra {

// True when the first `size` bytes of `source` read now are those the copy
// holds: the bytes a translation decoded, written into the copy as they were
// read. A writer busy on the source while it was read makes them differ,
// and the copy would otherwise hold a record made of two versions.
bool SourceStillHolds(File& source, File& copy, std::uint64_t size);

}  // namespace vemra
