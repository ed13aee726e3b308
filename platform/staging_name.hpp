#pragma once

#include <cstdint>
#include <random>

#include "platform/path.hpp"

namespace vemra {

// A fresh name beside `target` for a copy that is not yet in place: the
// target's own name with a random tag, so that it lands in the same directory
// (and file system) and a rename can put it in place.
inline Path StagingNameFor(const Path& target) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  const std::uint64_t tag = random();
  Path name = target + VEMRA_PATH(".vemra-");
  for (int shift = 44; shift >= 0; shift -= 4) {
    name += static_cast<PathChar>("0123456789abcdef"[(tag >> shift) & 0xF]);
  }
  return name;
}

}  // namespace vemra
