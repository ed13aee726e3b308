/*
 * Builds registry entries as key, name and value texts without touching the registry. One function
 * covers the classes, the other the type library and its dual interfaces, and both use the same
 * GUID spelling. The server's unregistration composes the same keys again, so a change to their
 * form must be made there too.
 */
#include "component/registration.hpp"

#include <cstdio>

#include "component/type_library_descriptor.hpp"

namespace vemra::component {
namespace {

const char* ThreadingModelName(ThreadingModel model) {
  switch (model) {
    case ThreadingModel::kApartment: return "Apartment";
  }
  return "Apartment";
}

}  // namespace

std::string ProgIdOf(const ComponentDescriptor& component, const ClassDescriptor& row) {
  return std::string(component.library_name) + "." + row.name;
}

// Lower case without leading zeros: version 14.0 gives e.0, and 1.16 gives 1.10.
std::string VersionKeyOf(const ComponentDescriptor& component) {
  char text[16];
  std::snprintf(text, sizeof text, "%x.%x", component.major, component.minor);
  return text;
}

// The keys of a class all lie under its CLSID key or its ProgID. Unregistration deletes just those
// two trees for a class, so an entry placed elsewhere would stay behind.
std::vector<RegistryEntry> ClassRegistryEntries(const ComponentDescriptor& component,
                                                std::string_view module_path) {
  std::vector<RegistryEntry> entries;
  for (const ClassDescriptor& row : component.classes) {
    const std::string progid = ProgIdOf(component, row);
    const std::string clsid = ToString(row.clsid);
    const std::string clsid_key = "CLSID\\" + clsid;
    const std::string server_key = clsid_key + "\\InprocServer32";
    entries.insert(entries.end(),
                   {
                       {clsid_key, "", progid},
                       {server_key, "", std::string(module_path)},
                       {server_key, "ThreadingModel", ThreadingModelName(component.threading)},
                       {clsid_key + "\\ProgID", "", progid},
                       {clsid_key + "\\TypeLib", "", ToString(component.libid)},
                       {progid, "", progid},
                       {progid + "\\CLSID", "", clsid},
                   });
  }
  return entries;
}

// The identity, version and locale come from the component, but the description, flags and
// interfaces from kLibrary and kTypes, so both must describe the same library.
std::vector<RegistryEntry> TypeLibraryRegistryEntries(const ComponentDescriptor& component,
                                                      const TargetPlatform& target,
                                                      std::string_view module_path,
                                                      std::string_view module_directory) {
  const std::string libid = ToString(component.libid);
  const std::string version_key = "TypeLib\\" + libid + "\\" + VersionKeyOf(component);
  char lcid[16];
  // Hexadecimal without prefix or padding: 0 gives 0, and 1033 gives 409.
  std::snprintf(lcid, sizeof lcid, "%x", static_cast<unsigned>(component.lcid));
  // The flags are written in decimal, unlike the version and the locale. An empty help_directory
  // falls back to module_directory; it must not be null, as its first character is read.
  std::vector<RegistryEntry> entries = {
      {version_key, "", kLibrary.help_string},
      {version_key + "\\" + lcid + "\\" + target.name, "", std::string(module_path)},
      {version_key + "\\FLAGS", "", std::to_string(kLibrary.flags)},
      {version_key + "\\HELPDIR", "",
       *component.help_directory != '\0' ? component.help_directory
                                         : std::string(module_directory)},
  };
  // The version in the interface's reference, hexadecimal as in the key.
  const std::string version = VersionKeyOf(component);
  for (const TypeDescriptor* type : kTypes) {
    if (type->kind != TypeKind::kDualInterface) continue;
    const std::string key = "Interface\\" + ToString(type->guid);
    // The marshaller works from the interface's description in the type library, so the TypeLib
    // key and its Version must lead to the library entered above.
    entries.insert(entries.end(), {
                                      {key, "", type->name},
                                      {key + "\\ProxyStubClsid", "", kTypeLibraryMarshaller},
                                      {key + "\\ProxyStubClsid32", "", kTypeLibraryMarshaller},
                                      {key + "\\TypeLib", "", libid},
                                      {key + "\\TypeLib", "Version", version},
                                  });
  }
  return entries;
}

}  // namespace vemra::component
