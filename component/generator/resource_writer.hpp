#pragma once

#include <ostream>

namespace vemra::component {

// Writes the resource-script fragment that gives Vemra.dll one resource per
// dual interface: type "_IID_" and the interface's name in upper case without
// its leading underscore, id 1, neutral language, 20 bytes: the 32-bit
// little-endian number 16, then the IID in the standard GUID layout.
void WriteInterfaceIdResources(std::ostream& out);

}  // namespace vemra::component
