#pragma once

#include <memory>

#include "platform/file_system.hpp"

namespace vemra {

// A file for what does not fit in memory. Only this user can open it, and
// it goes when the object goes. On POSIX it is made in TMPDIR (else /tmp)
// without a name anyone could open (or under a fresh name removed at once,
// where the file system has no unnamed files); on Windows it is a fresh file
// of ours in the user's own temporary folder. Throws FileError naming the
// folder when none can be made.
std::unique_ptr<File> MakeScratchFile();

}  // namespace vemra
