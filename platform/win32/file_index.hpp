#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <optional>

// The file system's 64-bit index of an open file, which it reads without
// asking anything about the volume (Wine fetches a volume's serial number
// from its mount manager, a round trip to another process for every call
// that answers it). Two files whose indexes differ are different files; two
// with the same index may still be different files on different volumes,
// or on a file system whose IDs are 128 bits long, so an equal index only
// says that the whole identity is worth fetching.
namespace vemra {

// Nothing where the system cannot tell it.
std::optional<std::uint64_t> FileIndexOf(HANDLE file);

}  // namespace vemra
