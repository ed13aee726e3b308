#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/path.hpp"

namespace vemra {

// A fresh short name for a copy that is not yet in place, made in the
// directory of its target so that a rename can put it there. It is short
// (19 characters) whatever the target's name, so every name the target may
// have leaves room for it. The tag mixes the time, a count and an address, so
// it is hard to foresee and never repeats within a process; the file is still
// created exclusively, so a name that is taken only costs another try.
// Nothing here holds per-thread or system state, which a module that is
// loaded and unloaded many times must not leave.
inline Path StagingLeaf() {
  static std::atomic<std::uint64_t> count{0};
  const int here = 0;
  std::uint64_t tag =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
      (count.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull) ^
      reinterpret_cast<std::uintptr_t>(&here);
  // splitmix64's finaliser: every input bit reaches every output bit.
  tag = (tag ^ (tag >> 30)) * 0xBF58476D1CE4E5B9ull;
  tag = (tag ^ (tag >> 27)) * 0x94D049BB133111EBull;
  tag ^= tag >> 31;
  Path name = VEMRA_PATH(".vemra-");
  for (int shift = 44; shift >= 0; shift -= 4) {
    name += static_cast<PathChar>("0123456789abcdef"[(tag >> shift) & 0xF]);
  }
  return name;
}

// Where a staging loop takes its fresh names: StagingLeaf, except in a test
// that makes a fresh name meet a file already there. Constant-initialised, so
// a module that is loaded and unloaded keeps nothing of it.
using StagingNamer = Path (*)();
inline constinit StagingNamer g_staging_namer = StagingLeaf;

// How many fresh names a staging loop tries before it gives up.
inline constexpr int kStagingAttempts = 16;

}  // namespace vemra
