#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What expanding a wildcard needs of the file system, on the system that
// leaves wildcards to the program (Windows); the same on POSIX, for
// symmetry and tests.
namespace vemra {

// The names in `folder` as it was typed (empty for the current folder, else
// ending in a separator or a drive's colon), `.` and `..` perhaps among
// them; nothing when it cannot be listed.
std::optional<std::vector<std::wstring>> FolderNames(const std::wstring& folder);

// Compares two names as the file system does (Windows: ignoring case, by its
// own case table): negative, zero or positive.
int CompareNames(std::wstring_view a, std::wstring_view b);

}  // namespace vemra
