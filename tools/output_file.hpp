#pragma once

#include <cstddef>
#include <span>

#include "platform/path.hpp"

namespace vemra::tool {

// Puts `bytes` at `target` as a new file: written under a fresh name of its
// own beside the target, created exclusively, then moved onto the target's
// name. A file or a link already at that name is replaced, never written
// through; a directory, a device or anything else is refused. On failure
// nothing is left behind. Throws FileError naming the path.
void WriteNewFile(const Path& target, std::span<const std::byte> bytes);

}  // namespace vemra::tool
