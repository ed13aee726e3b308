#pragma once

#include <cstdint>

namespace vemra {

// How much later than it reads a change time may have been: volumes keep
// times to their own step, cut down to it (FAT to 2 s, exFAT through FUSE
// to 1 s, the rest to a tick of the kernel's). A time without any digit
// below the second is taken to come from such a volume; an even second may
// be FAT's. Nanoseconds since 1970, as File::ChangeTime() counts.
constexpr std::int64_t ChangeTimeStep(std::int64_t changed) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  if (changed % kSecond != 0) return 0;
  return changed / kSecond % 2 == 0 ? 2 * kSecond : kSecond;
}

// Whether a file whose change time reads `changed` may have changed at or
// after `since`; a file that tells no change time (0) never counts.
constexpr bool MayHaveChangedSince(std::int64_t changed, std::int64_t since) {
  return changed != 0 && changed + ChangeTimeStep(changed) >= since;
}

}  // namespace vemra
