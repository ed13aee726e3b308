#pragma once

#include "platform/path.hpp"

namespace vemra {

// Whether Windows takes `path` for a device rather than a file: the device
// namespaces, and the reserved names in any directory, with any extension and
// with anything after a colon (COM1, AUX.dat, C:\data\nul.txt, COM1:9600,
// CONOUT$:). Opening one could wait on the device or change its state (a
// serial port's modem lines), so it is refused before anything is opened.
bool NamesDevice(PathView path);

}  // namespace vemra
