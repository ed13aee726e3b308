#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// ntdll is in every process, so its calls are looked up rather than
// imported: the module imports from the Win32 system DLLs only.
namespace vemra {

// The call `name` of ntdll, or null where it has none.
template <class Call>
Call NtdllCall(const char* name) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr
             ? nullptr
             : reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, name)));
}

}  // namespace vemra
