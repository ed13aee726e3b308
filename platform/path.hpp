#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vemra {

// Paths travel in the platform's own form: UTF-16 on Windows, so a name with
// characters outside the ANSI code page survives, and bytes elsewhere.
// A backslash separates a path's parts on Windows and is a name's own
// character elsewhere; the longest path, as UTF-8, is 32767 UTF-16 units of
// up to three bytes each on Windows, PATH_MAX elsewhere.
#ifdef _WIN32
using PathChar = wchar_t;
#define VEMRA_PATH(literal) L##literal
inline constexpr bool kBackslashSeparates = true;
inline constexpr std::size_t kLongestPathBytes = 32767 * 3;
#else
using PathChar = char;
#define VEMRA_PATH(literal) literal
inline constexpr bool kBackslashSeparates = false;
inline constexpr std::size_t kLongestPathBytes = 4096;
#endif

using Path = std::basic_string<PathChar>;
using PathView = std::basic_string_view<PathChar>;

// The characters that separate a path's parts.
inline constexpr PathView kPathSeparators =
    kBackslashSeparates ? PathView(VEMRA_PATH("\\/")) : PathView(VEMRA_PATH("/"));

// The path as UTF-8, for failure texts.
std::string DisplayPath(PathView path);

}  // namespace vemra
