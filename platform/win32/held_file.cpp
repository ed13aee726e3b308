#include "platform/win32/held_file.hpp"

#include <cstring>
#include <vector>

#include "platform/win32/system_calls.hpp"

namespace vemra {

namespace {

// The information classes and flags, which the user-mode headers leave out.
constexpr ULONG kFileRenameInformation = 10;
constexpr ULONG kFileDispositionInformation = 13;
constexpr ULONG kFileDispositionInformationEx = 64;
constexpr ULONG kFileRenameInformationEx = 65;
constexpr ULONG kDispositionDelete = 0x1;
constexpr ULONG kDispositionPosixSemantics = 0x2;
constexpr ULONG kRenameReplaceIfExists = 0x1;
constexpr ULONG kRenamePosixSemantics = 0x2;

constexpr NtStatus kNotImplemented = static_cast<NtStatus>(0xC0000002);
constexpr NtStatus kInvalidInfoClass = static_cast<NtStatus>(0xC0000003);
constexpr NtStatus kInvalidParameter = static_cast<NtStatus>(0xC000000D);
constexpr NtStatus kNotSupported = static_cast<NtStatus>(0xC00000BB);
constexpr NtStatus kNameInvalid = static_cast<NtStatus>(0xC0000033);

// How a system without the Ex classes, or a file system without POSIX
// semantics (FAT, SMB), answers them: then the classic class runs. The Win32
// forms of these (ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED,
// ERROR_INVALID_FUNCTION) are what SetFileInformationByHandle makes of them.
bool Refused(NtStatus status) {
  return status == kNotImplemented || status == kInvalidInfoClass || status == kInvalidParameter ||
         status == kNotSupported;
}

NtStatus SetInformation(HANDLE file, void* information, ULONG size, ULONG kind) {
  const auto call = SystemCalls().set_information_file;
  if (call == nullptr) return kNotImplemented;
  IO_STATUS_BLOCK status{};
  return call(file, &status, information, size, kind);
}

// FILE_RENAME_INFORMATION and its Ex form share one layout: the Ex form's
// flags take the place (and the alignment) of ReplaceIfExists.
struct RenameInformation {
  ULONG flags;
  HANDLE root_directory;
  ULONG file_name_length;
  WCHAR file_name[1];
};

}  // namespace

NtStatus DeleteByHandle(HANDLE file) {
  ULONG flags = kDispositionDelete | kDispositionPosixSemantics;
  const NtStatus status = SetInformation(file, &flags, sizeof flags, kFileDispositionInformationEx);
  if (!Refused(status)) return status;
  BOOLEAN delete_file = TRUE;
  return SetInformation(file, &delete_file, sizeof delete_file, kFileDispositionInformation);
}

NtStatus RenameIntoDirectory(HANDLE file, HANDLE directory, PathView leaf) {
  if (leaf.empty() || leaf.size() > 32767) return kNameInvalid;
  const std::size_t bytes = leaf.size() * sizeof(wchar_t);
  // The room of the structure and the whole name after its first character.
  std::vector<std::byte> buffer(sizeof(RenameInformation) + bytes);
  auto* rename = reinterpret_cast<RenameInformation*>(buffer.data());
  rename->root_directory = directory;
  rename->file_name_length = static_cast<ULONG>(bytes);
  std::memcpy(rename->file_name, leaf.data(), bytes);
  const auto size = static_cast<ULONG>(buffer.size());
  rename->flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  const NtStatus status = SetInformation(file, rename, size, kFileRenameInformationEx);
  if (!Refused(status)) return status;
  // The classic form reads only the low byte: ReplaceIfExists.
  rename->flags = 0;
  *reinterpret_cast<BOOLEAN*>(&rename->flags) = TRUE;
  return SetInformation(file, rename, size, kFileRenameInformation);
}

bool HeldForNow(NtStatus status) { return status == kSharingViolation || status == kDeletePending; }

void PauseWhileHeld(DWORD milliseconds) { SystemCalls().sleep(milliseconds); }

}  // namespace vemra
