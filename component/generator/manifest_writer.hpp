#pragma once

#include <ostream>

#include "component/target_platform.hpp"

namespace vemra::component {

// Writes Vemra.manifest for `target`: the module as a private side-by-side
// assembly named for the library, for registration-free COM. Its classes
// with their ProgIDs and threading model, its type library (resource 1 of
// the module) and the dual interfaces with the type-library marshaller, all
// from the component's descriptors. An application manifest that names the
// assembly finds them without any registry entry.
void WriteAssemblyManifest(std::ostream& out, const TargetPlatform& target);

// The assembly's identity, as an application manifest's dependency names it.
struct AssemblyIdentity {
  const char* name;
  const char* version;
};
AssemblyIdentity ModuleAssemblyIdentity();

}  // namespace vemra::component
