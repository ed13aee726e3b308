#include "platform/win32/path_form.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/win32/system_message.hpp"

namespace vemra {

namespace {

constexpr PathView kVerbatim = L"\\\\?\\";

bool IsVerbatim(PathView path) { return path.starts_with(kVerbatim); }

bool IsDrive(PathView text) {
  return text.size() == 2 && text[1] == L':' &&
         ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z'));
}

// "\\server\share" or "\\?\UNC\server\share": one component after the server.
bool IsShare(PathView head, bool verbatim) {
  if (verbatim) {
    // SplitPath cuts a verbatim path no earlier than the end of its four-character \\?\, so the
    // head is long enough for this.
    if (!head.substr(4).starts_with(L"UNC\\")) return false;
    head = head.substr(8);
  } else {
    if (head.size() < 2 || (head[0] != L'\\' && head[0] != L'/') ||
        (head[1] != L'\\' && head[1] != L'/')) {
      return false;
    }
    head = head.substr(2);
  }
  const std::size_t cut = head.find_first_of(verbatim ? L"\\" : L"\\/");
  // "\\server\share" passes; "\\server" has no share, and "\\server\share\dir" has a second
  // separator.
  return cut != PathView::npos && cut != 0 && cut + 1 < head.size() &&
         head.find_first_of(verbatim ? L"\\" : L"\\/", cut + 1) == PathView::npos;
}

// A head that names a root: without its separator it would name something
// else (the current directory of a drive, a volume, nothing).
bool IsRoot(PathView head, bool verbatim) {
  if (head.empty() || IsDrive(head)) return true;
  if (verbatim && head.size() == 6 && IsDrive(head.substr(4))) return true;
  return IsShare(head, verbatim);
}

}  // namespace

PathParts SplitPath(const Path& path) {
  const bool verbatim = IsVerbatim(path);
  const std::size_t cut = path.find_last_of(verbatim ? L"\\" : L"\\/");
  if (cut == Path::npos || (verbatim && cut < kVerbatim.size())) {
    if (path.size() >= 2 && IsDrive(PathView(path).substr(0, 2))) {
      return {path.substr(0, 2) + L".", path.substr(0, 2), path.substr(2)};
    }
    return {L".", L"", path};
  }
  Path head = path.substr(0, cut);
  Path prefix = path.substr(0, cut + 1);
  // "C:\a" has the head "C:", a root, so its directory is "C:\". "C:\dir\a" gives "C:\dir".
  return {IsRoot(head, verbatim) ? prefix : std::move(head), prefix, path.substr(cut + 1)};
}

Path Win32Leaf(const Path& path, const PathParts& parts) {
  Path leaf = parts.leaf;
  if (IsVerbatim(path)) return leaf;
  while (!leaf.empty() && (leaf.back() == L'.' || leaf.back() == L' ')) leaf.pop_back();
  return leaf;
}

Path LongForm(const Path& path) {
  // MAX_PATH is 260, so 247 characters stay as they are and 248 are converted.
  if (path.size() < MAX_PATH - 12 || IsVerbatim(path)) return path;
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) ThrowSystemFailure("find the full path of", path, GetLastError());
  Path full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  // The first call counted the terminator and this one does not, so a length that reaches `size`
  // means the path grew in between.
  if (length == 0 || length >= size) {
    ThrowSystemFailure("find the full path of", path, GetLastError());
  }
  full.resize(length);
  if (full.starts_with(L"\\\\")) return Path(kVerbatim) + L"UNC\\" + full.substr(2);
  return Path(kVerbatim) + full;
}

}  // namespace vemra
