#pragma once

#include <memory>

#include "platform/file_system.hpp"

namespace vemra {

// A new empty file that only this user can open, with no name anyone else
// can reach, in the folder for temporary files (TMPDIR, else /tmp; on
// Windows the user's temporary folder); it is gone when it is closed or
// destroyed, whatever ends the program short of a crash. For what does not
// fit in memory and must not reach another user. Throws FileError.
std::unique_ptr<File> CreateScratchFile();

}  // namespace vemra
