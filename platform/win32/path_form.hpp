#pragma once

#include "platform/path.hpp"

// Win32 paths taken apart and put into the forms the calls need.
namespace vemra {

// A path cut before its last component.
struct PathParts {
  // What opens the directory that holds the name: "C:\" for a name in a
  // drive's root, "C:." for a drive-relative name (C:run.ctmp), "." for a
  // bare name, "\\server\share\" for a share's root.
  Path directory;
  // The path up to its last component, separator included ("C:\dir\",
  // "C:", ""): with another leaf, a path for texts.
  Path prefix;
  // The last component.
  Path leaf;
};

// Cuts at the last '\' or '/' (only '\' in a \\?\ path, which is taken
// literally).
PathParts SplitPath(const Path& path);

// The leaf as Win32 would take it: trailing dots and spaces dropped, except
// in a \\?\ path; empty when nothing is left ("..", "...").
Path Win32Leaf(const Path& path, const PathParts& parts);

// `path` itself, or its full \\?\ form when it is too long for a plain Win32
// path (MAX_PATH, less room for a name in a directory).
Path LongForm(const Path& path);

}  // namespace vemra
