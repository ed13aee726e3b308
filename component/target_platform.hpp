#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The two Windows platforms Vemra.dll is built for, as plain data: what its
// type library, record layouts, registration and installers differ in.
namespace vemra::component {

struct TargetPlatform {
  const char* name;            // also the registry's subkey of a registered type library
  std::uint32_t syskind;       // the type library's system kind, as the platform numbers it
  std::uint32_t pointer_size;  // BSTR, SAFEARRAY*, interface pointers, virtual-table slots
  std::uint32_t
      record_packing;  // each record field starts at a multiple of min(its alignment, this)
  const char* processor_architecture;  // as an assembly manifest names it
};

// 32-bit hosts lay records out with 4-byte packing.
inline constexpr TargetPlatform kWin32{.name = "win32",
                                       .syskind = 1,
                                       .pointer_size = 4,
                                       .record_packing = 4,
                                       .processor_architecture = "x86"};
// 64-bit compilers and 64-bit VBA align every field naturally.
inline constexpr TargetPlatform kWin64{.name = "win64",
                                       .syskind = 3,
                                       .pointer_size = 8,
                                       .record_packing = 8,
                                       .processor_architecture = "amd64"};

inline constexpr std::array<const TargetPlatform*, 2> kTargetPlatforms = {&kWin32, &kWin64};

// The platform called `name`, or null.
constexpr const TargetPlatform* TargetPlatformNamed(std::string_view name) {
  for (const TargetPlatform* target : kTargetPlatforms) {
    if (name == target->name) return target;
  }
  return nullptr;
}

}  // namespace vemra::component
