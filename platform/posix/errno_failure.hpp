#pragma once

#include <cerrno>
#include <cstring>

#include "platform/file_failure.hpp"

namespace vemra {

// "cannot <verb> <path><tail>: <the system's text for errno `error`>"; a
// missing file or directory is told apart.
[[noreturn]] inline void ThrowErrnoFailure(const char* verb, PathView path, int error,
                                           const char* tail = "") {
  ThrowFileFailure(verb, path, std::strerror(error),
                   error == ENOENT ? FileError::Reason::kNotFound : FileError::Reason::kOther,
                   tail);
}

}  // namespace vemra
