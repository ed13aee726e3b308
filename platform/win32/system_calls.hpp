#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winternl.h>

// The system calls whose answers differ between Windows versions and file
// systems, in one table that the Win32 file system calls through, so that a
// test can answer as an older Windows or another volume would (Wine answers
// as a recent Windows on ext4 to most of them). Everything newer than
// Windows 7 is looked up at run time, never imported.
namespace vemra {

struct Win32Calls {
  // NtSetInformationFile, its class as the number it is: the user-mode
  // headers' enumeration stops short of the classes used here.
  LONG(NTAPI* set_information_file)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
  BOOL(WINAPI* get_information_by_handle_ex)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  HANDLE(WINAPI* open_file_by_id)
  (HANDLE, LPFILE_ID_DESCRIPTOR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD);
  BOOL(WINAPI* get_token_information)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
  VOID(WINAPI* sleep)(DWORD);
};

// The table in use: the system's own unless a test replaced it.
const Win32Calls& SystemCalls();
// The system's own table, for a stand-in that answers some calls itself.
const Win32Calls& RealSystemCalls();
// Replaces the table until called again; null puts the system's back. For
// tests only, while no translation runs.
void ReplaceSystemCalls(const Win32Calls* calls);

}  // namespace vemra
