/*
 * Converts between X.Y.Z text and a three-part version, strictly enough that any accepted text
 * comes back unchanged from ToString.
 */
#include "component/generator/package_version.hpp"

#include <array>
#include <charconv>
#include <stdexcept>

namespace vemra::component {

PackageVersion ParsePackageVersion(std::string_view text) {
  constexpr std::array<const char*, 3> kNames = {"major", "minor", "build"};
  constexpr std::array<std::uint32_t, 3> kLimits = {255, 255, 65535};
  std::array<std::uint32_t, 3> parts{};
  std::string_view rest = text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t end = i + 1 < parts.size() ? rest.find('.') : rest.size();
    const std::string_view part = rest.substr(0, end);
    const auto [next, error] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
    // A missing dot shows as npos: "1.2" fails at minor although "2" parses. Refusing leading
    // zeros ("01", but not "0") leaves one spelling per version.
    if (end == std::string_view::npos || part.empty() || error != std::errc() ||
        next != part.data() + part.size() || parts[i] > kLimits[i] ||
        (part.size() > 1 && part[0] == '0')) {
      throw std::invalid_argument("package version \"" + std::string(text) + "\": the " +
                                  kNames[i] + " part is not a decimal number up to " +
                                  std::to_string(kLimits[i]) + " (expected X.Y.Z)");
    }
    rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
  }
  return {.major = parts[0], .minor = parts[1], .build = parts[2]};
}

std::string ToString(const PackageVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.build);
}

}  // namespace vemra::component
