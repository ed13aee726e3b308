#include "component/generator/manifest_writer.hpp"

#include <string>

#include "component/component_descriptor.hpp"
#include "component/registration.hpp"
#include "component/type_library_descriptor.hpp"
#include "component/version_info.h"

namespace vemra::component {
namespace {

#define VEMRA_STRING(x) #x
#define VEMRA_VERSION_TEXT(a, b, c, d) \
  VEMRA_STRING(a) "." VEMRA_STRING(b) "." VEMRA_STRING(c) "." VEMRA_STRING(d)
#define VEMRA_EXPAND(a, b, c, d) VEMRA_VERSION_TEXT(a, b, c, d)

// The module's own file version: the assembly is the module.
constexpr const char* kAssemblyVersion =
    VEMRA_EXPAND(VEMRA_FIXED_VERSION_MAJOR, VEMRA_FIXED_VERSION_MINOR, VEMRA_FIXED_VERSION_BUILD,
                 VEMRA_FIXED_VERSION_REVISION);

const char* ThreadingModelName(ThreadingModel model) {
  switch (model) {
    case ThreadingModel::kApartment: return "Apartment";
  }
  return "Apartment";
}

}  // namespace

AssemblyIdentity ModuleAssemblyIdentity() { return {kComponent.library_name, kAssemblyVersion}; }

void WriteAssemblyManifest(std::ostream& out, const TargetPlatform& target) {
  const ComponentDescriptor& component = kComponent;
  const std::string libid = ToString(component.libid);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      << "<!-- Vemra.dll for registration-free COM (" << target.name
      << "). Generated from the component's descriptors; do not edit. -->\n"
      << "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
      << "  <assemblyIdentity type=\"win32\" name=\"" << ModuleAssemblyIdentity().name
      << "\" version=\"" << kAssemblyVersion << "\" processorArchitecture=\""
      << target.processor_architecture << "\"/>\n"
      << "  <file name=\"Vemra.dll\">\n";
  for (const ClassDescriptor& row : component.classes) {
    out << "    <comClass clsid=\"" << ToString(row.clsid) << "\" progid=\""
        << ProgIdOf(component, row) << "\" threadingModel=\""
        << ThreadingModelName(component.threading) << "\" tlbid=\"" << libid << "\"/>\n";
  }
  // The manifest spells the library's version in decimal, the registry in
  // hexadecimal.
  out << "    <typelib tlbid=\"" << libid << "\" version=\"" << component.major << '.'
      << component.minor << "\" helpdir=\"" << component.help_directory << "\" resourceid=\"1\"/>\n"
      << "  </file>\n";
  for (const TypeDescriptor* type : kTypes) {
    if (type->kind != TypeKind::kDualInterface) continue;
    out << "  <comInterfaceExternalProxyStub name=\"" << type->name << "\" iid=\""
        << ToString(type->guid) << "\" tlbid=\"" << libid << "\" proxyStubClsid32=\""
        << kTypeLibraryMarshaller << "\"/>\n";
  }
  out << "</assembly>\n";
}

}  // namespace vemra::component
