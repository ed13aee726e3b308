#pragma once

#include <ostream>

#include "component/installer_descriptor.hpp"

namespace vemra::component {

// Writes the WiX source of one MSI package. Each module is a Windows
// Installer component in its platform's view: the module, its type library
// and every entry of the component's registration table in the package's
// Registry table, so installing registers and removing unregisters without
// running the module. The files' sources are the preprocessor variables
// Module_<platform>, TypeLib_<platform>, Header and Readme (wixl -D).
void WriteInstallerSource(std::ostream& out, const InstallerPackage& package);

}  // namespace vemra::component
