#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/path.hpp"

namespace vemra {

// UTF-16 as UTF-8, replacing (platform/wide_text.hpp).
std::string Utf8Of(std::wstring_view text);

// The system's own text for a Win32 error, without its trailing line break.
std::string SystemMessage(DWORD error);

// "cannot <verb> <path><tail>: <system message>"; a missing file or
// directory is told apart.
[[noreturn]] void ThrowSystemFailure(const char* verb, PathView path, DWORD error,
                                     const std::string& tail = "");

}  // namespace vemra
