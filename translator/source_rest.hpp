#pragma once

#include <cstdint>

#include "platform/file_system.hpp"

// Whether a source is at rest: how a translation tells a writer still busy
// on the file from one that is done, by the file's change time and size, as
// archivers do ("file changed as we read it").
namespace vemra {

// How long a file must have been left alone to count as at rest: longer
// than the pause a writer usually makes between two pieces of one rewrite
// (up to 10 ms), plus a tick of the clock that stamps change times.
inline constexpr std::int64_t kQuietFor = 20'000'000;
// A file at rest that changed this lately may have a writer that pauses
// longer: it gets a longer look.
inline constexpr std::int64_t kLately = 50'000'000;
// The longest one attempt at a translation waits for its source to rest.
inline constexpr std::int64_t kLongestWait = 100'000'000;

// Whether a change at `changed` lies less than `window` before `now`, so
// that a writer may still be busy on the file. 0 is a change time the file
// system does not tell, never recent. The one place that says what
// "recent" is.
bool ChangedWithin(std::int64_t changed, std::int64_t now, std::int64_t window);

// How a source stood once its translation stopped waiting for it.
struct SourceRest {
  // The change time that later looks are compared with.
  std::int64_t changed = 0;
  // Still being changed in place when the wait ran out: no reading counts.
  bool rewriting = false;
  // Never seen at rest, yet not changed in place: it grew (an acquisition
  // appending), or its clock is too coarse to show a change while it was
  // watched. Only its record's bytes can decide, and they get a longer look.
  bool unsure = false;
};

// Waits while the source's last change is recent, until it has been left
// alone for kQuietFor, for kLongestWait at most.
SourceRest AwaitRest(FileSystem& files, File& source, std::uint64_t size_at_open);

// What happened to the source since `rest`: nothing; it grew past its size
// at open (only its record's bytes decide then); or it changed in place
// (rewritten, cut, its status changed), and what was read does not count.
enum class SourceChange { kNone, kGrown, kInPlace };
SourceChange ChangeSince(File& source, const SourceRest& rest, std::uint64_t size_at_open);

}  // namespace vemra
