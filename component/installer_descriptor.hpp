#pragma once

#include <array>
#include <span>
#include <string_view>

#include "component/guid.hpp"
#include "component/target_platform.hpp"

// The MSI packages as plain data. Everything they register comes from the
// component's registration table; what is here is the packages' own
// identity: their codes, their Windows Installer components and where each
// platform's module goes.
namespace vemra::component {

// A platform's module with its type library and its registration: one
// Windows Installer component, in "Vemra" under the platform's program
// folder. A module that two packages install to the same place is one
// component, with one GUID.
struct InstallerModule {
  const TargetPlatform* target;
  const char* program_folder;  // the installer's folder property
  Guid component;
};

struct InstallerPackage {
  const char* name;  // the package's platform as the installer names it: x86, x64
  Guid product_code;
  Guid upgrade_code;
  // The package's own platform first: the client header and the README go
  // beside its module, as one more component.
  std::span<const InstallerModule> modules;
  Guid documents_component;
};

extern const std::array<InstallerPackage, 2> kInstallerPackages;

// The package called `name`, or null.
const InstallerPackage* InstallerPackageNamed(std::string_view name);

}  // namespace vemra::component
