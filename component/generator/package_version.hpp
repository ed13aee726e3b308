#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vemra::component {

// The version of the release: the MSI packages' ProductVersion and
// vemra.exe's version. The module keeps its own version block.
struct PackageVersion {
  std::uint32_t major = 0;  // at most 255, as the installer compares versions
  std::uint32_t minor = 0;  // at most 255
  std::uint32_t build = 0;  // at most 65535
};

// "X.Y.Z" in decimal; throws std::invalid_argument saying which part is wrong.
PackageVersion ParsePackageVersion(std::string_view text);

// "X.Y.Z".
std::string ToString(const PackageVersion& version);

}  // namespace vemra::component
