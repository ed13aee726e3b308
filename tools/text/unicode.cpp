/*
 * Converts wide text to WTF-8 and back, joining and splitting surrogate pairs where wchar_t is 16
 * bits; a lone surrogate is kept as a character of its own.
 */
#include "tools/text/unicode.hpp"

namespace vemra::tool {

std::string WideToWtf8(std::wstring_view wide) {
  std::string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = static_cast<char32_t>(wide[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      c &= 0xFFFF;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
        const char32_t low = static_cast<char32_t>(wide[i + 1]) & 0xFFFF;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::optional<std::wstring> Wtf8ToWide(std::string_view text) {
  std::wstring out;
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<char32_t> c = NextUtf8(text, at, /*surrogates=*/true);
    if (!c) return std::nullopt;
    // The reverse split: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D and lower ten bits
    // 0x200 give D83D DE00.
    if (sizeof(wchar_t) == 2 && *c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((*c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((*c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(*c);
    }
  }
  return out;
}

}  // namespace vemra::tool
