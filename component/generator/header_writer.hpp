#pragma once

#include <ostream>

namespace vemra::component {

// Writes the C and C++ header for early-bound clients: GUIDs, the two
// enumerations, the eight records (4-byte packing on 32-bit Windows, natural
// alignment under _WIN64, each size checked at compile time) and the two dual
// interfaces in virtual-table order.
void WriteClientHeader(std::ostream& out);

}  // namespace vemra::component
