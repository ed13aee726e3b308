#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/path.hpp"
#include "platform/win32/relative.hpp"

// Deleting and renaming an open file by its handle, and waiting a moment for
// a file that another program holds. Scanners, the search indexer and sync
// agents open every new file for a moment; with the classic calls a deleted
// file's name stays until their last handle closes, and a held file cannot
// be replaced. Windows 10 1709 and later free the name at once and replace a
// held file when asked for POSIX semantics; older systems, FAT, SMB and Wine
// refuse those classes, and then the classic ones run.
namespace vemra {

inline constexpr NtStatus kSharingViolation = static_cast<NtStatus>(0xC0000043);
inline constexpr NtStatus kDeletePending = static_cast<NtStatus>(0xC0000056);
inline constexpr NtStatus kAccessDenied = static_cast<NtStatus>(0xC0000022);

// What a failure says when another program held the file for longer than
// the wait.
inline constexpr const char* kOpenElsewhere = "it is open in another program";

// Marks the open `file` for deletion: at once, where the system can, else at
// its last close.
NtStatus DeleteByHandle(HANDLE file);

// Renames the open `file` to `leaf` in `directory`, replacing whatever name
// is there, a held file included where the system can.
NtStatus RenameIntoDirectory(HANDLE file, HANDLE directory, PathView leaf);

// Whether a status says that another program holds the file for now: it
// shares too little with us, or its name goes once it lets go.
bool HeldForNow(NtStatus status);

// The pause between two tries, through the system-call table.
void PauseWhileHeld(DWORD milliseconds);

// Runs `step` (which answers a status) again while the file is held for now,
// with growing pauses, about half a second in all; then answers its last
// status. A step that succeeds or fails otherwise at once costs no pause.
template <class Step>
NtStatus WaitingWhileHeld(Step&& step) {
  static constexpr DWORD kPauses[] = {10, 20, 40, 80, 160, 240};
  NtStatus status = step();
  for (const DWORD pause : kPauses) {
    if (!HeldForNow(status)) break;
    PauseWhileHeld(pause);
    status = step();
  }
  return status;
}

}  // namespace vemra
