#include "platform/win32/write_access_probe.hpp"

namespace vemra {

bool SomeoneMayWrite(HANDLE file) {
  // Read access, so that the sharing rules apply; deletion shared, so that
  // a handle that may only delete or rename the file does not count.
  const HANDLE probe = ReOpenFile(file, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
  if (probe == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(probe);
  return false;
}

}  // namespace vemra
