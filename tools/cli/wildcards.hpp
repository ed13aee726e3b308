#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Windows hands a program its command line as typed: `*.dat` arrives as
// `*.dat`, and each program expands the wildcards itself. vemra.exe does so
// for the values of its file arguments, once the command line is parsed,
// never for the subcommand, the kind, an option or an option's value.
namespace vemra::tool {

// Compares two names (or two characters of them, a surrogate pair being one
// character) as the file system does: case-insensitively. Negative, zero or
// positive, as std::wstring_view::compare.
using NameCompare = int (*)(std::wstring_view, std::wstring_view);

// Whether `name` matches `pattern`: `*` stands for any characters, `?` for
// one. As on Windows, a pattern ending in `.*` also matches the names without
// that extension (`*.*` matches every name).
bool MatchesWildcard(std::wstring_view pattern, std::wstring_view name, NameCompare compare);

// The names in a folder, the folder being given as typed (empty for the
// current one, else ending in a separator or a drive's colon); nothing when
// it cannot be listed.
using FolderLister = std::function<std::optional<std::vector<std::wstring>>(const std::wstring&)>;

// The names the file argument `word` gives: when its last component (only)
// holds `*` or `?`, the names in the folder it matches, in the folder's name
// order; else, or when it matches nothing or its folder cannot be listed,
// the word itself.
std::vector<std::wstring> ExpandPattern(const std::wstring& word, const FolderLister& list,
                                        NameCompare compare);

}  // namespace vemra::tool
