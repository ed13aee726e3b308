#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Windows hands a program its command line as typed: `*.dat` arrives as
// `*.dat`, and each program expands the wildcards itself. vemra.exe does so
// for its file arguments, as the C runtime's globbing would, but never for
// the subcommand, the kind or an option.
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

// The command line (the program's name first) with each file pattern
// replaced by the names it matches, in the folder's name order. The words
// are: options (beginning with `-`, until a `--`), the subcommand, the kind
// and then the files. A pattern is a file argument with `*` or `?` in its
// last component only; one that matches nothing, or whose folder cannot be
// listed, stays as it is. An option's value given as a word of its own
// (`-j 4`) counts as one more word: that matters only for a pattern given
// where the kind belongs, which is wrong usage anyway.
std::vector<std::wstring> ExpandFileArguments(std::span<const std::wstring> words,
                                              const FolderLister& list, NameCompare compare);

#ifdef _WIN32
// The same on the file system, with its case rule.
std::vector<std::wstring> ExpandFileArguments(std::span<const std::wstring> words);
#endif

}  // namespace vemra::tool
