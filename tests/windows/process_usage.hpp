#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: psapi.h builds on its types.
#include <psapi.h>

#include <vector>

// What this process holds, as the tests of Vemra.dll under load measure it:
// private bytes, open handles and free thread-local-storage slots.
namespace vemra::test {

struct Usage {
  SIZE_T private_bytes = 0;
  DWORD handles = 0;
  DWORD free_tls_slots = 0;
};

// Where the figures came from. Wine 8 answers 0 for PrivateUsage and
// GetProcessHandleCount; there the commit charge is taken from PagefileUsage,
// which Windows reports equal to PrivateUsage, and the handles are counted
// one by one.
inline const char* g_private_source = "PrivateUsage";
inline const char* g_handle_source = "GetProcessHandleCount";

inline DWORD CountHandles() {
  DWORD count = 0;
  DWORD flags = 0;
  for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

// As many slots as TlsAlloc still hands out, all given back at once: a slot
// that a module takes and never frees shows as one fewer. Call it while no
// other thread of the program may need a slot.
inline DWORD CountFreeTlsSlots() {
  std::vector<DWORD> taken;
  taken.reserve(1100);
  for (DWORD slot = TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = TlsAlloc()) {
    taken.push_back(slot);
  }
  for (const DWORD slot : taken) TlsFree(slot);
  return static_cast<DWORD>(taken.size());
}

inline Usage Measure() {
  Usage usage;
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(),
                           reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof counters)) {
    usage.private_bytes = counters.PrivateUsage;
    if (usage.private_bytes == 0) {
      usage.private_bytes = counters.PagefileUsage;
      g_private_source = "PagefileUsage";
    }
  }
  if (!GetProcessHandleCount(GetCurrentProcess(), &usage.handles) || usage.handles == 0) {
    usage.handles = CountHandles();
    g_handle_source = "handles counted one by one";
  }
  usage.free_tls_slots = CountFreeTlsSlots();
  return usage;
}

inline double KiB(SIZE_T bytes) { return static_cast<double>(bytes) / 1024.0; }

}  // namespace vemra::test
