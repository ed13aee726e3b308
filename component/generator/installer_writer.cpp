#include "component/generator/installer_writer.hpp"

#include <string>
#include <string_view>

#include "component/component_descriptor.hpp"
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

void WriteRegistry(std::ostream& out, const RegistryEntry& entry, std::string_view indent) {
  out << indent << "<RegistryValue Root=\"HKCR\" Key=\"" << Attribute(entry.key) << '"';
  if (!entry.name.empty()) out << " Name=\"" << Attribute(entry.name) << '"';
  out << " Value=\"" << Attribute(entry.value) << "\" Type=\"string\"/>\n";
}

void WriteModule(std::ostream& out, const InstallerModule& module, const Guid* documents) {
  const std::string platform = module.target->name;
  const char* win64 = module.target == &kWin64 ? "yes" : "no";
  out << "      <Directory Id=\"" << module.program_folder << "\">\n"
      << "        <Directory Id=\"" << FolderId(module) << "\" Name=\"Vemra\">\n"
      << "          <Component Id=\"Module_" << platform << "\" Guid=\"" << Bare(module.component)
      << "\" Win64=\"" << win64 << "\">\n"
      << "            <File Id=\"Module_" << platform
      << "\" Name=\"Vemra.dll\" Source=\"$(var.Module_" << platform << ")\" KeyPath=\"yes\"/>\n"
      << "            <File Id=\"TypeLib_" << platform
      << "\" Name=\"Vemra.tlb\" Source=\"$(var.TypeLib_" << platform << ")\"/>\n";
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
  if (documents != nullptr) {
    out << "          <Component Id=\"Documents\" Guid=\"" << Bare(*documents) << "\" Win64=\""
        << win64 << "\">\n"
        << "            <File Id=\"Header\" Name=\"Vemra.h\" Source=\"$(var.Header)\" "
           "KeyPath=\"yes\"/>\n"
        << "            <File Id=\"Readme\" Name=\"README.md\" Source=\"$(var.Readme)\"/>\n"
        << "            <File Id=\"Tool\" Name=\"vemra.exe\" Source=\"$(var.Tool)\"/>\n"
        << "          </Component>\n";
  }
  out << "        </Directory>\n"
      << "      </Directory>\n";
}

}  // namespace

void WriteInstallerSource(std::ostream& out, const InstallerPackage& package) {
  const std::string version = std::to_string(VEMRA_FIXED_VERSION_MAJOR) + "." +
                              std::to_string(VEMRA_FIXED_VERSION_MINOR) + "." +
                              std::to_string(VEMRA_FIXED_VERSION_BUILD);
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      << "<!-- Vemra.dll for " << package.name
      << " Windows. Generated from the component's descriptors; do not edit. -->\n"
      << "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n"
      << "  <Product Id=\"" << Bare(package.product_code) << "\" Name=\""
      << Attribute(VersionString("ProductName")) << "\" Language=\"" << VEMRA_VERSION_LANGUAGE
      << "\" Version=\"" << version << "\" Manufacturer=\""
      << Attribute(VersionString("CompanyName")) << "\" UpgradeCode=\""
      << Bare(package.upgrade_code) << "\">\n"
      << "    <Package InstallerVersion=\"200\" Compressed=\"yes\" InstallScope=\"perMachine\" "
         "Description=\""
      << Attribute(kComponent.description) << "\"/>\n"
      << "    <Media Id=\"1\" Cabinet=\"vemra.cab\" EmbedCab=\"yes\"/>\n"
      << "    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">\n";
  for (const InstallerModule& module : package.modules) {
    WriteModule(out, module,
                &module == &package.modules.front() ? &package.documents_component : nullptr);
  }
  out << "    </Directory>\n"
      << "    <Feature Id=\"Vemra\" Title=\"" << Attribute(VersionString("ProductName"))
      << "\" Level=\"1\">\n";
  for (const InstallerModule& module : package.modules) {
    out << "      <ComponentRef Id=\"Module_" << module.target->name << "\"/>\n";
  }
  out << "      <ComponentRef Id=\"Documents\"/>\n"
      << "    </Feature>\n"
      << "  </Product>\n"
      << "</Wix>\n";
}

}  // namespace vemra::component
