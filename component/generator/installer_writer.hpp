#pragma once

#include <cstdint>
#include <ostream>
#include <span>

#include "component/generator/package_version.hpp"
#include "component/guid.hpp"
#include "component/installer_descriptor.hpp"

namespace vemra::component {

// Writes the WiX source of one MSI package of `version`. Each module is a
// Windows Installer component in its platform's view: the module, its type
// library and every entry of the component's registration table in the
// package's Registry table, so installing registers and removing unregisters
// without running the module. A newer version replaces an older one in one
// installation (a major upgrade); an older one is refused. The files'
// sources are the preprocessor variables Module_<platform>, TypeLib_<platform>,
// Header, Readme and Tool (wixl -D).
void WriteInstallerSource(std::ostream& out, const InstallerPackage& package,
                          const PackageVersion& version);

// The SQL statements (one a line, for msibuild -q) that complete what wixl
// leaves out: the File table's Version and Language of every versioned file,
// which then has no file hash, and the Environment table with the actions
// that write and remove its entries.
void WriteInstallerTables(std::ostream& out, const InstallerPackage& package,
                          const PackageVersion& version);

// The ProductCode of one version of a package: a name-based GUID of the
// version in the package's UpgradeCode, the same for every build of it.
Guid InstallerProductCode(const InstallerPackage& package, const PackageVersion& version);

// The package code (the summary's revision number) of a package whose
// database, with a nil package code, holds `contents`.
Guid InstallerPackageCode(const InstallerPackage& package, std::span<const std::uint8_t> contents);

}  // namespace vemra::component
