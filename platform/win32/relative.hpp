#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/path.hpp"

// Steps on a name inside a directory that is held open, through the native
// calls that take the directory's handle (OBJECT_ATTRIBUTES.RootDirectory):
// the name is looked up in that very directory, whatever its path leads to
// meanwhile. The name is a single component and is taken as it is: native
// names are not normalised as Win32 paths are (no trailing dots or spaces
// dropped, '/' is no separator).
namespace vemra {

// An NTSTATUS, without the header that defines them beside windows.h.
using NtStatus = LONG;
inline constexpr NtStatus kNameNotFound = static_cast<NtStatus>(0xC0000034);
inline constexpr NtStatus kPathNotFound = static_cast<NtStatus>(0xC000003A);
inline constexpr NtStatus kNoSuchFile = static_cast<NtStatus>(0xC000000F);
inline constexpr NtStatus kNameCollision = static_cast<NtStatus>(0xC0000035);

// Opens or creates `leaf` in `directory` (NtCreateFile; `disposition` and
// `options` are its FILE_* values; SYNCHRONIZE and synchronous I/O are
// always added). `security` is the new file's descriptor, or null for what
// the directory gives. Returns the status; `handle` is set on success.
NtStatus OpenInDirectory(HANDLE directory, PathView leaf, ACCESS_MASK access, ULONG share,
                         ULONG disposition, ULONG options, void* security, HANDLE& handle);

// Renames the open `file` to `leaf` in `directory`, replacing whatever name
// is there (NtSetInformationFile, FileRenameInformation).
NtStatus RenameIntoDirectory(HANDLE file, HANDLE directory, PathView leaf);

// The Win32 error that a status stands for, for the system's message.
DWORD Win32ErrorOf(NtStatus status);

}  // namespace vemra
