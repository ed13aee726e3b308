/*
 * Collects the paths of the files below a directory on Windows, depth first, each level sorted by
 * the bytes of its UTF-8 names. Walk reads one directory to its end and closes the search before
 * it descends, so the recursion does not pile up open search handles. Failures go into the report
 * and the walk carries on with the rest.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

#include "platform/win32_system_message.hpp"
#include "tools/directory_walk.hpp"
#include "tools/unicode.hpp"

namespace vemra::tool {
namespace {

struct Entry {
  std::wstring name;
  std::string order;  // the name as UTF-8 (WTF-8), whose bytes give the order
  bool directory = false;
};

std::string Failure(const Path& directory, DWORD error) {
  return "cannot read the directory " + DisplayPath(directory) + ": " + SystemMessage(error);
}

void Walk(const Path& directory, std::vector<Path>& files, WalkReport& report) {
  const bool separated = directory.ends_with(L'\\') || directory.ends_with(L'/');
  const Path prefix = separated ? directory : directory + L'\\';
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileExW((prefix + L'*').c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // The root of an empty drive has no `.` entry, so finding nothing there is not a failure.
    if (error != ERROR_FILE_NOT_FOUND) report.failures.push_back(Failure(directory, error));
    return;
  }
  std::vector<Entry> entries;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // A reparse point (a link, a junction, a mount point) is never followed.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      ++report.skipped;
      continue;
    }
    entries.push_back(
        {name, WideToWtf8(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(search, &found));
  // Read before FindClose, which may overwrite the thread's last error.
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) report.failures.push_back(Failure(directory, error));
  // UTF-16 units would order some names differently: U+1F600 starts with D83D, below U+FF5E, yet
  // its UTF-8 form starts with F0, above EF.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.order < b.order; });
  for (const Entry& entry : entries) {
    if (entry.directory) {
      Walk(prefix + entry.name, files, report);
    } else {
      files.push_back(prefix + entry.name);
    }
  }
}

}  // namespace

bool IsDirectory(const Path& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void WalkDirectory(const Path& directory, std::vector<Path>& files, WalkReport& report) {
  Walk(directory, files, report);
}

}  // namespace vemra::tool
