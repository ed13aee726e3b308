#include "platform/win32/device_name.hpp"

#include <algorithm>
#include <cwctype>
#include <string_view>

namespace vemra {

namespace {

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The digits Windows accepts after COM and LPT: 1 to 9, and the superscripts
// one, two and three.
bool IsPortDigit(wchar_t c) {
  return (c >= L'1' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3';
}

}  // namespace

bool NamesDevice(PathView path) {
  if (StartsWith(path, L"\\\\.\\") || StartsWith(path, L"//./") || StartsWith(path, L"\\??\\")) {
    return true;
  }
  if (StartsWith(path, L"\\\\?\\")) {
    // \\?\C:\... and \\?\UNC\... are long file paths; anything else is a device.
    const PathView rest = path.substr(4);
    const bool drive =
        rest.size() >= 3 && IsDriveLetter(rest[0]) && rest[1] == L':' && rest[2] == L'\\';
    if (!drive && !StartsWith(rest, L"UNC\\")) return true;
  }
  // The last component; a drive-relative path (C:nul) has its drive cut off.
  PathView name = path;
  if (const std::size_t cut = name.find_last_of(L"\\/"); cut != PathView::npos) {
    name = name.substr(cut + 1);
  } else if (name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == L':') {
    name = name.substr(2);
  }
  // What comes after a dot (an extension) or a colon (COM1:9600, a stream)
  // does not matter, nor do trailing spaces.
  name = name.substr(0, name.find_first_of(L".:"));
  while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
  for (const wchar_t* reserved : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (EqualsIgnoringCase(name, reserved)) return true;
  }
  return name.size() == 4 &&
         (EqualsIgnoringCase(name.substr(0, 3), L"COM") ||
          EqualsIgnoringCase(name.substr(0, 3), L"LPT")) &&
         IsPortDigit(name[3]);
}

}  // namespace vemra
