/*
 * Opens and lists directories on Windows for a walk. Open yields an owning handle and the
 * directory's identity; List reads entries through that handle and sorts them into directories,
 * files and others. A child is opened relative to its parent's handle, so the parent must stay
 * open until then. Failures come back as text, leaving the caller to decide whether to go on.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>

#include "platform/directory_walk_system.hpp"
#include "platform/wide_text.hpp"
#include "platform/win32/relative.hpp"
#include "platform/win32/system_message.hpp"
#include "platform/win32/unique_handle.hpp"

namespace vemra::tool {

// Owns the handle it is given and closes it once, on destruction.
class DirectoryWalk::Directory {
 public:
  explicit Directory(HANDLE opened) : handle(opened) {}
  ~Directory() { CloseHandle(handle); }
  HANDLE handle;
};

namespace walk_system {
namespace {

std::string Failure(const Path& directory, DWORD error) {
  return "cannot read the directory " + DisplayPath(directory) + ": " + SystemMessage(error);
}

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

}  // namespace

void Closer::operator()(Directory* directory) const { delete directory; }

// A null result means either a failure, with its text in `failure`, or a link not to be followed,
// with `link` set and `failure` untouched. `identity` is written only on success.
Handle Open(Directory* parent, const Path& name, bool follow, DirectoryWalk::Identity& identity,
            std::string& failure, bool& link) {
  HANDLE opened = INVALID_HANDLE_VALUE;
  if (parent == nullptr) {
    // The directory named is followed if it is a link, as the user named it.
    opened = CreateFileW(name.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      failure = SystemMessage(GetLastError());
      return nullptr;
    }
  } else {
    HANDLE child = nullptr;
    const NtStatus status = OpenInDirectory(
        parent->handle, name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
        FILE_DIRECTORY_FILE | (follow ? 0 : FILE_OPEN_REPARSE_POINT), nullptr, child);
    if (status < 0) {
      failure = SystemMessage(Win32ErrorOf(status));
      return nullptr;
    }
    opened = child;
  }
  // Owned from here on, so the early returns below close it.
  Handle handle(new Directory(opened));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened, &info)) {
    failure = SystemMessage(GetLastError());
    return nullptr;
  }
  // Made a reparse point since it was listed: not followed.
  if (parent != nullptr && !follow && IsLink(info.dwFileAttributes)) {
    link = true;
    return nullptr;
  }
  identity = {info.dwVolumeSerialNumber,
              (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return handle;
}

std::vector<DirectoryWalk::Entry> List(Directory& directory, bool follow, const Path& path,
                                       std::vector<std::string>& failures) {
  std::vector<DirectoryWalk::Entry> entries;
  alignas(8) std::byte buffer[64 * 1024];
  // The first call restarts the listing from the beginning; later ones continue it, as restarting
  // each time would never reach the end.
  for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;;
       kind = FileIdBothDirectoryInfo) {
    if (!GetFileInformationByHandleEx(directory.handle, kind, buffer, sizeof buffer)) {
      const DWORD error = GetLastError();
      // Entries read before an error are kept and returned.
      if (error != ERROR_NO_MORE_FILES) failures.push_back(Failure(path, error));
      break;
    }
    for (std::size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      // The length is in bytes and the name has no terminator: 10 bytes are 5 characters.
      std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        const DWORD attributes = info->FileAttributes;
        DirectoryWalk::EntryType type = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                            ? DirectoryWalk::EntryType::kDirectory
                                            : DirectoryWalk::EntryType::kFile;
        std::string what;
        if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
          type = DirectoryWalk::EntryType::kOther;
          what = "a device";
        } else if (IsLink(attributes) && !follow) {
          type = DirectoryWalk::EntryType::kOther;
          what = "a link (reparse point)";
        }
        // Must be made before `name` is moved from.
        std::string order = WideToWtf8(name);
        entries.push_back({std::move(name), std::move(order), type, std::move(what)});
      }
      // Zero marks the last record in this buffer, not the end of the directory; the outer loop
      // asks for more.
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
  return entries;
}

}  // namespace walk_system

bool IsDirectory(const Path& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  // The invalid value has all bits set, so the directory test alone would accept a missing name.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace vemra::tool
