// A program that imports a function Windows 7 lacks (Windows 8's
// GetSystemTimePreciseAsFileTime), declared by hand since the build's
// headers stop at Windows 7: the import check must refuse it. Never run.
#include <windows.h>

extern "C" __declspec(dllimport) void WINAPI GetSystemTimePreciseAsFileTime(LPFILETIME time);

int main() {
  FILETIME time{};
  GetSystemTimePreciseAsFileTime(&time);
  return static_cast<int>(time.dwLowDateTime & 1);
}
