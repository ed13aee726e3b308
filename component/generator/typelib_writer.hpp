#pragma once

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "component/target_platform.hpp"

// The Vemra type library for one target platform in the standard "MSFT" file
// format, built from the component's descriptors alone (kLibrary, kTypes,
// kTranslatorMembers, the record layouts and the outcome member names). The
// output depends on nothing else: no time stamps, no tool version.
namespace vemra::component {

// A descriptor that the file format cannot express (a name that is not plain
// ASCII, two names that differ only in case, virtual-table slots with gaps).
class TypeLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::vector<std::uint8_t> BuildTypeLibrary(const TargetPlatform& target);

void WriteTypeLibrary(std::ostream& out, const TargetPlatform& target);

// The name hash the platform keeps beside every name (LHashValOfNameSys for a
// Windows system kind and a Western locale, low 16 bits; the same on both
// targets). Names are plain ASCII.
std::uint16_t TypeLibraryNameHash(std::string_view name);

}  // namespace vemra::component
