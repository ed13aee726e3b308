#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Whether any handle on an open file has write access, asked of the file
// system's sharing rules: an open that refuses to share writing fails while
// one does (and while a view of the file is mapped for writing). The probe's
// own handle is closed at once, so a writer that keeps its file open is
// never kept out; only an open for writing made in those few microseconds
// meets a sharing violation.
namespace vemra {

// False where the answer is not a sharing violation: nothing tells then.
bool SomeoneMayWrite(HANDLE file);

}  // namespace vemra
