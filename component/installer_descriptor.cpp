/*
 * Holds the installer packages as a constant table, finds them by name and forms their file names.
 * A package only views its modules through a span, so the module arrays need static storage and
 * must live as long as the table.
 */
#include "component/installer_descriptor.hpp"

namespace vemra::component {
namespace {

constexpr InstallerModule kModule32{
    .target = &kWin32,
    .program_folder = "ProgramFilesFolder",
    .component = ParseGuid("{04FEA00C-7CE0-4F51-8B29-59BE2C992DEF}"),
};
constexpr InstallerModule kModule64{
    .target = &kWin64,
    .program_folder = "ProgramFiles64Folder",
    .component = ParseGuid("{89E8451F-53A2-43D7-95FB-04AB91A5DC3E}"),
};

// A 32-bit Windows gets the 32-bit module; a 64-bit Windows gets both, each
// host loading the module of its own bitness.
constexpr InstallerModule kModulesOf32[] = {kModule32};
constexpr InstallerModule kModulesOf64[] = {kModule64, kModule32};

}  // namespace

// constinit stops the build if the table ever needs run-time initialization, so other static
// initializers can read it in any order.
constinit const std::array<InstallerPackage, 2> kInstallerPackages = {{
    {.name = "x86",
     .upgrade_code = ParseGuid("{9E029F7D-85C7-486F-901E-DCD119E1D2FF}"),
     .modules = kModulesOf32,
     .documents_component = ParseGuid("{8D869A28-FEB3-4783-A46A-5B689BFB1FE0}"),
     .tool_component = ParseGuid("{3C5D0B7E-6A2F-4E1B-9C84-2F7A1D5E8B06}"),
     .only_32_bit_windows = true},
    {.name = "x64",
     .upgrade_code = ParseGuid("{E4361AC2-E04E-48A4-9E3B-FCD84FCE8ED2}"),
     .modules = kModulesOf64,
     .documents_component = ParseGuid("{F56312A7-8E96-41C2-B71C-9D11CDCCC697}"),
     .tool_component = ParseGuid("{B18E4C2A-5D73-4F09-A6E2-7C3B9D0F4A51}"),
     .only_32_bit_windows = false},
}};

std::string InstallerFileName(const InstallerPackage& package) {
  return std::string("Vemra-") + package.name + ".msi";
}

// The match is exact and case-sensitive: x64 finds the second package, X64 finds none. The result
// points into the static table, so the caller must not free it.
const InstallerPackage* InstallerPackageNamed(std::string_view name) {
  for (const InstallerPackage& package : kInstallerPackages) {
    if (name == package.name) return &package;
  }
  return nullptr;
}

}  // namespace vemra::component
