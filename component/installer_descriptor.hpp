#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "component/guid.hpp"
#include "component/target_platform.hpp"

// The MSI packages as plain data. Everything they register comes from the
// component's registration table; what is here is the packages' own
// identity: their codes, their Windows Installer components and where each
// platform's module goes. A package's version is the build's, not the
// module's: it is an input of the generator.
namespace vemra::component {

// The name in Add/Remove Programs; the module's own version block keeps its
// product name.
inline constexpr const char* kInstallerProductName = "Vemra";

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
  // Stable across versions: every version of one package upgrades the
  // others. The ProductCode of a version is derived from it.
  Guid upgrade_code;
  // The package's own platform first: the client header, the README and
  // vemra.exe go beside its module, each as one more component.
  std::span<const InstallerModule> modules;
  Guid documents_component;
  Guid tool_component;
  // A 32-bit package refuses 64-bit Windows, whose package carries both modules.
  bool only_32_bit_windows;
};

// "Vemra-x64.msi".
std::string InstallerFileName(const InstallerPackage& package);

// Where a command prompt finds vemra.exe once installed, both written with
// the tool's component and gone with it: cmd searches PATH, to which the
// tool's folder is appended in the system environment (removed again on
// removal); Start, Run and `start` also look in App Paths, whose entry names
// the installed file and its folder.
struct InstallerTool {
  const char* file_name;
  const char* app_paths;      // under HKEY_LOCAL_MACHINE; the entry is the file's name in it
  const char* path_variable;  // the system environment variable the folder joins, at its end
};
inline constexpr InstallerTool kInstallerTool{
    .file_name = "vemra.exe",
    .app_paths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths",
    .path_variable = "PATH",
};

// The oldest Windows the packages install on, as the installer's VersionNT
// spells it: the one whose functions are all that the modules and vemra.exe
// import (platform/win32/windows7_imports.txt).
struct InstallerMinimumWindows {
  int version_nt;
  const char* name;
};
inline constexpr InstallerMinimumWindows kInstallerMinimumWindows{.version_nt = 601,
                                                                  .name = "Windows 7"};

// A module that a host holds is never taken from it: the installer leaves
// running programs alone (no Restart Manager, which could close the host),
// replaces a file in use at the next restart and, rather than restart the
// computer itself, ends with exit code 3010 (ERROR_SUCCESS_REBOOT_REQUIRED).
struct InstallerProperty {
  const char* name;
  const char* value;
};
inline constexpr InstallerProperty kInstallerInUseProperties[] = {
    {"MSIRESTARTMANAGERCONTROL", "Disable"},
    {"REBOOT", "ReallySuppress"},
};

extern const std::array<InstallerPackage, 2> kInstallerPackages;

// The package called `name`, or null.
const InstallerPackage* InstallerPackageNamed(std::string_view name);

}  // namespace vemra::component
