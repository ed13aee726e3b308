#include "component/generator/installer_writer.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "component/component_descriptor.hpp"
#include "component/generator/name_based_guid.hpp"
#include "component/registration.hpp"
#include "component/version_info.h"

namespace vemra::component {
namespace {

// The version block's strings, by key.
std::string VersionString(std::string_view key) {
#define VEMRA_VERSION_ENTRY(entry_key, value) \
  if (key == entry_key) return value;
  VEMRA_VERSION_STRINGS(VEMRA_VERSION_ENTRY)
#undef VEMRA_VERSION_ENTRY
  return "";
}

std::string Attribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Bare(const Guid& guid) {  // without braces, as WiX writes component GUIDs
  const std::string text = ToString(guid);
  return text.substr(1, text.size() - 2);
}

std::string FolderId(const InstallerModule& module) {
  return std::string("VemraFolder_") + module.target->name;
}

const char* Win64(const InstallerModule& module) { return module.target == &kWin64 ? "yes" : "no"; }

void WriteRegistry(std::ostream& out, const RegistryEntry& entry, std::string_view indent) {
  out << indent << "<RegistryValue Root=\"HKCR\" Key=\"" << Attribute(entry.key) << '"';
  if (!entry.name.empty()) out << " Name=\"" << Attribute(entry.name) << '"';
  out << " Value=\"" << Attribute(entry.value) << "\" Type=\"string\"/>\n";
}

// The package's own module's folder also holds the header and the README
// (one component, keyed by the header) and vemra.exe (its own component).
void WriteModule(std::ostream& out, const InstallerModule& module,
                 const InstallerPackage* own_package) {
  const std::string platform = module.target->name;
  out << "      <Directory Id=\"" << module.program_folder << "\">\n"
      << "        <Directory Id=\"" << FolderId(module) << "\" Name=\"Vemra\">\n"
      << "          <Component Id=\"Module_" << platform << "\" Guid=\"" << Bare(module.component)
      << "\" Win64=\"" << Win64(module) << "\">\n"
      << "            <File Id=\"Module_" << platform
      << "\" Name=\"Vemra.dll\" Source=\"$(var.Module_" << platform << ")\" KeyPath=\"yes\"/>\n"
      << "            <File Id=\"TypeLib_" << platform
      << "\" Name=\"Vemra.tlb\" Source=\"$(var.TypeLib_" << platform
      << ")\"/>\n"
      // For registration-free COM: the assembly's manifest beside its module.
      << "            <File Id=\"Manifest_" << platform
      << "\" Name=\"Vemra.manifest\" Source=\"$(var.Manifest_" << platform << ")\"/>\n";
  // The installer's formatted strings: the module's installed path and its
  // folder.
  const std::string path = "[#Module_" + platform + "]";
  const std::string folder = "[" + FolderId(module) + "]";
  for (const auto& entries :
       {ClassRegistryEntries(kComponent, path),
        TypeLibraryRegistryEntries(kComponent, *module.target, path, folder)}) {
    for (const RegistryEntry& entry : entries) WriteRegistry(out, entry, "            ");
  }
  out << "          </Component>\n";
  if (own_package != nullptr) {
    out << "          <Component Id=\"Documents\" Guid=\"" << Bare(own_package->documents_component)
        << "\" Win64=\"" << Win64(module) << "\">\n"
        << "            <File Id=\"Header\" Name=\"Vemra.h\" Source=\"$(var.Header)\" "
           "KeyPath=\"yes\"/>\n"
        << "            <File Id=\"Readme\" Name=\"README.md\" Source=\"$(var.Readme)\"/>\n"
        << "          </Component>\n"
        << "          <Component Id=\"Tool\" Guid=\"" << Bare(own_package->tool_component)
        << "\" Win64=\"" << Win64(module) << "\">\n"
        << "            <File Id=\"Tool\" Name=\"" << kInstallerTool.file_name
        << "\" Source=\"$(var.Tool)\" KeyPath=\"yes\"/>\n";
    // Its App Paths entry; the PATH entry is in the Environment table, which
    // wixl has no element for (WriteInstallerTables).
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"", "[#Tool]"},
                                      {"Path", "[" + FolderId(module) + "]"}}) {
      out << "            <RegistryValue Root=\"HKLM\" Key=\""
          << Attribute(std::string(kInstallerTool.app_paths) + "\\" + kInstallerTool.file_name)
          << '"';
      if (!name.empty()) out << " Name=\"" << name << '"';
      out << " Value=\"" << Attribute(value) << "\" Type=\"string\"/>\n";
    }
    out << "          </Component>\n";
  }
  out << "        </Directory>\n"
      << "      </Directory>\n";
}

// Add/Remove Programs: where the product is and its README, which the
// installer knows only once it has chosen the folders (type 51 actions set
// properties; they run no code).
void WriteProgramEntry(std::ostream& out, const InstallerModule& own_module) {
  out << "    <Property Id=\"ARPNOMODIFY\" Value=\"1\"/>\n";
  const struct {
    const char* action;
    const char* property;
    std::string value;
  } kProperties[] = {
      {"SetInstallLocation", "ARPINSTALLLOCATION", "[" + FolderId(own_module) + "]"},
      {"SetReadme", "ARPREADME", "[#Readme]"},
      {"SetHelpLink", "ARPHELPLINK", "[#Readme]"},
  };
  for (const auto& property : kProperties) {
    out << "    <CustomAction Id=\"" << property.action << "\" Property=\"" << property.property
        << "\" Value=\"" << Attribute(property.value) << "\"/>\n";
  }
  // Right after CostFinalize (1000), which resolves the folders; numbered,
  // as wixl places actions after others at the end of the sequence.
  out << "    <InstallExecuteSequence>\n";
  int sequence = 1000;
  for (const auto& property : kProperties) {
    out << "      <Custom Action=\"" << property.action << "\" Sequence=\"" << ++sequence
        << "\"/>\n";
  }
  out << "    </InstallExecuteSequence>\n";
}

}  // namespace

void WriteInstallerSource(std::ostream& out, const InstallerPackage& package,
                          const PackageVersion& version) {
  const std::string version_text = ToString(version);
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      << "<!-- Vemra " << version_text << " for " << package.name
      << " Windows. Generated from the component's descriptors; do not edit. -->\n"
      << "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n"
      << "  <Product Id=\"" << Bare(InstallerProductCode(package, version)) << "\" Name=\""
      << kInstallerProductName << "\" Language=\"" << VEMRA_VERSION_LANGUAGE << "\" Version=\""
      << version_text << "\" Manufacturer=\"" << Attribute(VersionString("CompanyName"))
      << "\" UpgradeCode=\"" << Bare(package.upgrade_code) << "\">\n"
      << "    <Package InstallerVersion=\"200\" Compressed=\"yes\" InstallScope=\"perMachine\" "
         "Description=\""
      << kInstallerProductName << ' ' << version_text << " for " << package.name << " Windows\"/>\n"
      << "    <MajorUpgrade DowngradeErrorMessage=\"A newer version of " << kInstallerProductName
      << " is already installed; " << InstallerFileName(package) << " " << version_text
      << " does not replace it. Remove the newer version first.\"/>\n";
  for (const InstallerProperty& property : kInstallerInUseProperties) {
    out << "    <Property Id=\"" << property.name << "\" Value=\"" << property.value << "\"/>\n";
  }
  // Installed: an installed product can always be removed.
  out << "    <Condition Message=\"" << InstallerFileName(package) << " needs "
      << kInstallerMinimumWindows.name
      << " or later.\">Installed OR VersionNT &gt;= " << kInstallerMinimumWindows.version_nt
      << "</Condition>\n";
  if (package.only_32_bit_windows) {
    out << "    <Condition Message=\"" << InstallerFileName(package)
        << " is for 32-bit Windows. On 64-bit Windows install "
        << InstallerFileName(*InstallerPackageNamed("x64"))
        << ", which carries the 64-bit and the 32-bit Vemra.dll.\">Installed OR NOT "
           "VersionNT64</Condition>\n";
  }
  out << "    <Media Id=\"1\" Cabinet=\"vemra.cab\" EmbedCab=\"yes\"/>\n";
  WriteProgramEntry(out, package.modules.front());
  out << "    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">\n";
  for (const InstallerModule& module : package.modules) {
    WriteModule(out, module, &module == &package.modules.front() ? &package : nullptr);
  }
  out << "    </Directory>\n"
      << "    <Feature Id=\"Vemra\" Title=\"" << kInstallerProductName << "\" Level=\"1\">\n";
  for (const InstallerModule& module : package.modules) {
    out << "      <ComponentRef Id=\"Module_" << module.target->name << "\"/>\n";
  }
  out << "      <ComponentRef Id=\"Documents\"/>\n"
      << "      <ComponentRef Id=\"Tool\"/>\n"
      << "    </Feature>\n"
      << "  </Product>\n"
      << "</Wix>\n";
}

void WriteInstallerTables(std::ostream& out, const InstallerPackage& package,
                          const PackageVersion& version) {
  const std::string module_version = std::to_string(VEMRA_FIXED_VERSION_MAJOR) + "." +
                                     std::to_string(VEMRA_FIXED_VERSION_MINOR) + "." +
                                     std::to_string(VEMRA_FIXED_VERSION_BUILD) + "." +
                                     std::to_string(VEMRA_FIXED_VERSION_REVISION);
  std::vector<std::pair<std::string, std::string>> files;
  for (const InstallerModule& module : package.modules) {
    files.emplace_back(std::string("Module_") + module.target->name, module_version);
  }
  files.emplace_back("Tool", ToString(version) + ".0");  // vemra.exe's own version resource
  for (const auto& [file, file_version] : files) {
    out << "UPDATE `File` SET `Version` = '" << file_version << "', `Language` = '"
        << VEMRA_VERSION_LANGUAGE << "' WHERE `File` = '" << file << "'\n"
        << "DELETE FROM `MsiFileHash` WHERE `File_` = '" << file << "'\n";
  }
  // The tool's folder at the end of the system PATH ("=": set on
  // installation, "-": taken out again on removal, "*": the system's
  // variable, "[~];": after what the variable holds). The two actions at
  // their standard places in the sequence.
  out << "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL "
         "LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY "
         "`Environment`)\n"
      << "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES "
         "('ToolFolderOnPath', '=-*"
      << kInstallerTool.path_variable << "', '[~];[" << FolderId(package.modules.front())
      << "]', 'Tool')\n";
  for (const auto& [action, sequence] :
       {std::pair{"RemoveEnvironmentStrings", 3300}, {"WriteEnvironmentStrings", 5200}}) {
    out << "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('" << action
        << "', " << sequence << ")\n";
  }
}

Guid InstallerProductCode(const InstallerPackage& package, const PackageVersion& version) {
  const std::string name = ToString(version);
  return NameBasedGuid(package.upgrade_code,
                       std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
}

Guid InstallerPackageCode(const InstallerPackage& package, std::span<const std::uint8_t> contents) {
  // In the name space of ProductCodes too: no version's name is an MSI database.
  return NameBasedGuid(package.upgrade_code, contents);
}

}  // namespace vemra::component
