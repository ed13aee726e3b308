#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/path.hpp"

// The files below a directory, for check -r.
namespace vemra::tool {

// What a walk met besides regular files.
struct WalkReport {
  // Links (reparse points on Windows), FIFOs, devices and sockets: left out,
  // never followed or opened.
  std::size_t skipped = 0;
  // One text per directory that could not be read, naming it and why.
  std::vector<std::string> failures;
};

// True when `name` leads to a directory; a link named here is followed, as
// the user named it.
bool IsDirectory(const Path& name);

// Appends every regular file below `directory` to `files`: depth first, the
// entries of each directory in the byte order of their names (of their
// UTF-8 form on Windows), so that the order does not depend on the file
// system. Each directory below is opened relative to the one holding it and
// without following a link, so a directory swapped for a link meanwhile
// leads nowhere else.
void WalkDirectory(const Path& directory, std::vector<Path>& files, WalkReport& report);

}  // namespace vemra::tool
