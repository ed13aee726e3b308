/*
 * Opens or creates a file by its name inside a directory held open, and translates native statuses
 * to Win32 errors. Both ntdll calls are looked up as the module loads, and each function has an
 * answer ready for a call that was not found. Failures come back as statuses and are not thrown.
 */
#include "platform/win32/relative.hpp"

#include <winternl.h>

#include <cstring>
#include <vector>

#include "platform/win32/ntdll.hpp"

namespace vemra {

namespace {

using NtCreateFileCall = NtStatus(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                          PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                          ULONG, PVOID, ULONG);
using RtlNtStatusToDosErrorCall = ULONG(NTAPI*)(NtStatus);

// Looked up when the module loads, not on first use: nothing per thread.
const NtCreateFileCall nt_create_file = NtdllCall<NtCreateFileCall>("NtCreateFile");
const RtlNtStatusToDosErrorCall rtl_nt_status_to_dos_error =
    NtdllCall<RtlNtStatusToDosErrorCall>("RtlNtStatusToDosError");

constexpr NtStatus kNotImplemented = static_cast<NtStatus>(0xC0000002);
constexpr NtStatus kNameInvalid = static_cast<NtStatus>(0xC0000033);

// A single component, as a counted native string.
bool AsName(PathView leaf, UNICODE_STRING& name) {
  // The length is kept in bytes in 16 bits: 32767 characters make 65534 bytes, while 32768 would
  // wrap to 0. An empty name would stand for the directory itself.
  if (leaf.empty() || leaf.size() > 32767) return false;
  // Points into the caller's text without a copy, so `leaf` must outlive the native call. It needs
  // no terminator.
  name.Buffer = const_cast<PWSTR>(leaf.data());
  name.Length = static_cast<USHORT>(leaf.size() * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  return true;
}

}  // namespace

NtStatus OpenInDirectory(HANDLE directory, PathView leaf, ACCESS_MASK access, ULONG share,
                         ULONG disposition, ULONG options, void* security, HANDLE& handle) {
  if (nt_create_file == nullptr) return kNotImplemented;
  UNICODE_STRING name{};
  if (!AsName(leaf, name)) return kNameInvalid;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, directory, security);
  IO_STATUS_BLOCK status{};
  HANDLE opened = nullptr;
  // FILE_SYNCHRONOUS_IO_NONALERT requires SYNCHRONIZE access, so the two are added together.
  const NtStatus result = nt_create_file(&opened, access | SYNCHRONIZE, &attributes, &status,
                                         nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                                         options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  // Error statuses have the top bit set and are negative as a LONG. On failure the caller's
  // `handle` keeps its value.
  if (result >= 0) handle = opened;
  return result;
}

DWORD Win32ErrorOf(NtStatus status) {
  return rtl_nt_status_to_dos_error != nullptr ? rtl_nt_status_to_dos_error(status)
                                               : ERROR_GEN_FAILURE;
}

}  // namespace vemra
