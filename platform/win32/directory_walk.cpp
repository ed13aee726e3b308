#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform/directory_walk.hpp"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/wide_text.hpp"
#include "platform/win32/relative.hpp"
#include "platform/win32/system_message.hpp"
#include "platform/win32/unique_handle.hpp"

namespace vemra::tool {
namespace {

using Handle = UniqueHandle;

struct Entry {
  std::wstring name;
  std::string order;  // the name as UTF-8 (WTF-8), whose bytes give the order
  bool directory = false;
};

std::string Failure(const Path& directory, DWORD error) {
  return "cannot read the directory " + DisplayPath(directory) + ": " + SystemMessage(error);
}

// A reparse point (a link, a junction, a mount point) is never followed.
bool Skipped(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0;
}

// Lists the directory held open at `directory` and walks the ones below it,
// each opened in it by its name alone, as a directory, without following a
// reparse point there.
void Walk(HANDLE directory, const Path& path, std::vector<Path>& files, WalkReport& report) {
  std::vector<Entry> entries;
  alignas(8) std::byte buffer[64 * 1024];
  for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;;
       kind = FileIdBothDirectoryInfo) {
    if (!GetFileInformationByHandleEx(directory, kind, buffer, sizeof buffer)) {
      const DWORD error = GetLastError();
      if (error != ERROR_NO_MORE_FILES) report.failures.push_back(Failure(path, error));
      break;
    }
    for (std::size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        if (Skipped(info->FileAttributes)) {
          ++report.skipped;
        } else {
          entries.push_back(
              {name, WideToWtf8(name), (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
        }
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.order < b.order; });
  const bool separated = path.ends_with(L'\\') || path.ends_with(L'/');
  const Path prefix = separated ? path : path + L'\\';
  for (const Entry& entry : entries) {
    const Path child_path = prefix + entry.name;
    if (!entry.directory) {
      files.push_back(child_path);
      continue;
    }
    HANDLE opened = nullptr;
    const NtStatus status = OpenInDirectory(
        directory, entry.name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
        FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, nullptr, opened);
    if (status < 0) {
      report.failures.push_back(Failure(child_path, Win32ErrorOf(status)));
      continue;
    }
    Handle child(opened);
    // Made a reparse point since it was listed: not followed.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(child.get(), &info)) {
      report.failures.push_back(Failure(child_path, GetLastError()));
    } else if (Skipped(info.dwFileAttributes)) {
      ++report.skipped;
    } else {
      Walk(child.get(), child_path, files, report);
    }
  }
}

}  // namespace

bool IsDirectory(const Path& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void WalkDirectory(const Path& directory, std::vector<Path>& files, WalkReport& report) {
  // The directory named is followed if it is a link, as the user named it.
  const HANDLE opened =
      CreateFileW(directory.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    report.failures.push_back(Failure(directory, GetLastError()));
    return;
  }
  Handle held(opened);
  Walk(held.get(), directory, files, report);
}

}  // namespace vemra::tool
