/*
 * Converts text by moving one code point at a time from a decoder to an encoder. The public
 * functions share that loop and differ in what they do with input that forms no character: carry
 * it, replace it or give up. The index passed by reference is the loop's only progress, so each
 * pass must move it.
 */
#include "platform/wide_text.hpp"

namespace vemra {
namespace {

// One UTF-16 character from `at`, advancing past it; a lone surrogate as
// itself.
char32_t NextWide(std::wstring_view wide, std::size_t& at) {
  char32_t c = static_cast<char32_t>(wide[at++]);
  if constexpr (sizeof(wchar_t) == 2) {
    // Clears the upper bits that a signed 16-bit wchar_t would fill by sign extension.
    c &= 0xFFFF;
    if (c >= 0xD800 && c <= 0xDBFF && at < wide.size()) {
      const char32_t low = static_cast<char32_t>(wide[at]) & 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        ++at;
        // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      }
    }
  }
  return c;
}

void AppendWide(std::wstring& out, char32_t c) {
  if (sizeof(wchar_t) == 2 && c >= 0x10000) {
    out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    out += static_cast<wchar_t>(c);
  }
}

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

std::string WideToWtf8(std::wstring_view wide) {
  std::string out;
  for (std::size_t at = 0; at < wide.size();) AppendUtf8(out, NextWide(wide, at));
  return out;
}

std::optional<std::wstring> Wtf8ToWide(std::string_view text) {
  std::wstring out;
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<char32_t> c = NextUtf8(text, at, /*surrogates=*/true);
    if (!c) return std::nullopt;
    AppendWide(out, *c);
  }
  return out;
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  for (std::size_t at = 0; at < wide.size();) {
    const char32_t c = NextWide(wide, at);
    AppendUtf8(out, IsSurrogate(c) || c > 0x10FFFF ? U'\uFFFD' : c);
  }
  return out;
}

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out;
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<char32_t> c = NextUtf8(text, at);
    // NextUtf8 leaves `at` unmoved on failure, so the loop would never end without this step; a
    // cut-off E2 82 gives two U+FFFD.
    if (!c) ++at;  // one byte that starts no character
    AppendWide(out, c.value_or(U'\uFFFD'));
  }
  return out;
}

}  // namespace vemra
