#pragma once

#include <ostream>

namespace vemra::component {

// Writes the C and C++ header for early-bound clients: GUIDs, the two
// enumerations, the eight records with 4-byte packing and the two dual
// interfaces in virtual-table order.
void WriteClientHeader(std::ostream& out);

}  // namespace vemra::component
