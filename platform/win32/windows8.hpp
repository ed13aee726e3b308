#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

// What Windows 8 added that the platform layer asks for first, declared here
// because the build's headers stop at Windows 7 (_WIN32_WINNT 0x0601). Every
// use has a fallback: Windows 7 refuses each of these, and the classic form
// runs.
namespace vemra::windows8 {

// FileIdInfo of GetFileInformationByHandleEx, with its answer: the volume's
// serial and the 128-bit file ID.
inline constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
struct FileIdInfo {
  ULONGLONG volume_serial;
  BYTE file_id[16];
};

// A FILE_ID_DESCRIPTOR of ExtendedFileIdType, whose 128-bit ID takes the
// place (and the size) of the object ID in the Windows 7 declaration.
inline FILE_ID_DESCRIPTOR ExtendedFileId(std::uint64_t low, std::uint64_t high) {
  static_assert(sizeof(GUID) == 16);
  FILE_ID_DESCRIPTOR id{};
  id.dwSize = sizeof id;
  id.Type = ExtendedFileIdType;
  auto* bytes = reinterpret_cast<BYTE*>(&id.ObjectId);
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<BYTE>(low >> (8 * i));
    bytes[8 + i] = static_cast<BYTE>(high >> (8 * i));
  }
  return id;
}

// The pseudo handle of the thread's effective token: no opening, no closing.
inline HANDLE CurrentThreadEffectiveToken() {
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-6));
}

}  // namespace vemra::windows8
