#pragma once

#include <string>
#include <string_view>

namespace vemra {

// Paths travel in the platform's own form: UTF-16 on Windows, so a name with
// characters outside the ANSI code page survives, and bytes elsewhere.
#ifdef _WIN32
using PathChar = wchar_t;
#define VEMRA_PATH(literal) L##literal
#else
using PathChar = char;
#define VEMRA_PATH(literal) literal
#endif

using Path = std::basic_string<PathChar>;
using PathView = std::basic_string_view<PathChar>;

// The path as UTF-8, for failure texts.
std::string DisplayPath(PathView path);

}  // namespace vemra
