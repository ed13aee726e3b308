#include "translator/source_rest.hpp"

#include <algorithm>

#include "translator/change_time.hpp"

namespace vemra {

bool ChangedWithin(std::int64_t changed, std::int64_t now, std::int64_t window) {
  // A coarse clock (FAT, exFAT) may have cut a change within the window down
  // to a time before it.
  return MayHaveChangedSince(changed, now - window + 1);
}

SourceRest AwaitRest(FileSystem& files, File& source, std::uint64_t size_at_open) {
  const std::int64_t at_open = source.ChangeTimeAtOpen();
  SourceRest rest{at_open};
  std::int64_t now = files.Now();
  if (!ChangedWithin(rest.changed, now, kQuietFor)) return rest;
  const std::int64_t deadline = now + kLongestWait;
  for (;;) {
    // Until the last change is old enough, or the wait runs out; a clock
    // that went back still waits a moment at a time.
    const std::int64_t left = deadline - now;
    if (left <= 0) break;
    files.Pause(std::min(std::max<std::int64_t>(rest.changed + kQuietFor - now, 1'000'000), left));
    rest.changed = source.ChangeTime();
    now = files.Now();
    if (!ChangedWithin(rest.changed, now, kQuietFor)) return rest;
  }
  if (rest.changed != at_open && source.SizeNow() <= size_at_open) {
    rest.rewriting = true;
  } else {
    rest.unsure = true;
  }
  return rest;
}

SourceChange ChangeSince(File& source, const SourceRest& rest, std::uint64_t size_at_open) {
  if (source.ChangeTime() == rest.changed) return SourceChange::kNone;
  return source.SizeNow() > size_at_open ? SourceChange::kGrown : SourceChange::kInPlace;
}

}  // namespace vemra
