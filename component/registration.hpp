#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "component/component_descriptor.hpp"
#include "component/target_platform.hpp"

// The component's registry entries as plain data, all under
// HKEY_CLASSES_ROOT in the view of the module's own platform. The server
// layer writes the class entries when it registers itself; the installers
// carry these same entries in their Registry tables.
namespace vemra::component {

struct RegistryEntry {
  std::string key;
  std::string name;  // empty: the key's default value
  std::string value;
};

// Per class: CLSID\{clsid} with its in-process server `module_path`, its
// threading model, ProgID and library; the ProgID naming the CLSID.
std::vector<RegistryEntry> ClassRegistryEntries(const ComponentDescriptor& component,
                                                std::string_view module_path);

// What the platform's type-library registration enters for the library held
// as resource 1 of `module_path` on `target`: the library under its LIBID and
// version (with the module's folder `module_directory` as its help folder,
// the descriptor naming none), and each dual interface with the type-library
// marshaller.
std::vector<RegistryEntry> TypeLibraryRegistryEntries(const ComponentDescriptor& component,
                                                      const TargetPlatform& target,
                                                      std::string_view module_path,
                                                      std::string_view module_directory);

// "Vemra.CdtaTranslator"
std::string ProgIdOf(const ComponentDescriptor& component, const ClassDescriptor& row);

// "e.0": the library version as the registry spells it, in hexadecimal.
std::string VersionKeyOf(const ComponentDescriptor& component);

// The platform's type-library marshaller, the proxy of every dual interface.
inline constexpr const char* kTypeLibraryMarshaller = "{00020424-0000-0000-C000-000000000046}";

}  // namespace vemra::component
