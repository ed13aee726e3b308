#pragma once

#include "platform/path.hpp"

namespace vemra {

// The name of the temporary copy: the source path up to and including its
// last ".", anywhere in the string, then the suffix. A path without any "."
// gives the bare suffix, a name relative to the current directory.
inline Path TempNameFor(PathView source, PathView suffix) {
  const std::size_t dot = source.rfind(VEMRA_PATH('.'));
  Path name(dot == PathView::npos ? PathView() : source.substr(0, dot + 1));
  name += suffix;
  return name;
}

// True when `source` is spelt as a temporary copy of this suffix would be:
// the part after its last "." is the suffix in any case of ASCII letters,
// or, without any ".", its last name is. On a volume that ignores case
// (FAT, exFAT, NTFS, a share) such a source and its copy are one file, and
// some drivers give each spelling its own identity, so no identity check
// can be trusted to tell them apart: the name alone decides.
inline bool HasTemporaryName(PathView source, PathView suffix) {
  const auto lower = [](PathChar c) {
    return c >= VEMRA_PATH('A') && c <= VEMRA_PATH('Z') ? static_cast<PathChar>(c + 32) : c;
  };
  const std::size_t dot = source.rfind(VEMRA_PATH('.'));
  PathView tail;
  if (dot != PathView::npos) {
    tail = source.substr(dot + 1);
  } else {
    // Any separator of either platform: a stricter cut only refuses more.
    const std::size_t cut = source.find_last_of(VEMRA_PATH("/\\:"));
    tail = cut == PathView::npos ? source : source.substr(cut + 1);
  }
  if (tail.size() != suffix.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (lower(tail[i]) != lower(suffix[i])) return false;
  }
  return true;
}

}  // namespace vemra
