#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.hpp"

// The texts of the file system's failures, spelled once for every platform.
namespace vemra {

// "cannot <verb> <path><tail>: <why>"
[[noreturn]] void ThrowFileFailure(std::string_view verb, PathView path, std::string_view why,
                                   FileError::Reason reason = FileError::Reason::kOther,
                                   std::string_view tail = "");

// The copy's name leads to another file now; nothing was deleted.
[[noreturn]] void ThrowNotOurCopy(PathView name);

// The copy still exists, but no longer at its name; nothing was deleted.
[[noreturn]] void ThrowCopyMoved(PathView name);

// A staged copy cannot copy from its source: its directory opened none
// (`source` empty), or the source is closed.
[[noreturn]] void ThrowNoSource(PathView source, PathView copy);

}  // namespace vemra
