#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/path.hpp"

// Wide text (UTF-16, as Windows names files and holds COM strings) and
// UTF-8, the one codec of both for every layer. UTF-8 is read strictly:
// shortest forms only, no surrogates, nothing above U+10FFFF. A wide string
// becomes UTF-8 by one of two named policies:
// - WTF-8, lossless: a lone surrogate is carried in the form UTF-8 would give
//   it, so that every name the system can give comes back (paths, the
//   command line);
// - replacing: a lone surrogate becomes U+FFFD, for text that is only read
//   (system messages, registry and COM strings).
namespace vemra {

inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The character that starts at `at`, advancing `at` past it; nothing (and
// `at` unchanged) when no well-formed character starts there. With
// `surrogates`, an encoded surrogate counts as a character (WTF-8).
inline std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& at,
                                        bool surrogates = false) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  if (c < least || c > 0x10FFFF) return std::nullopt;
  if (!surrogates && c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
  at += length;
  return c;
}

// UTF-16 to WTF-8 and back; the second gives nothing for a string that is
// not WTF-8.
std::string WideToWtf8(std::wstring_view wide);
std::optional<std::wstring> Wtf8ToWide(std::string_view text);

// UTF-16 to UTF-8 and back, replacing: a lone surrogate, or a byte that
// starts no character, becomes U+FFFD.
std::string WideToUtf8(std::wstring_view wide);
std::wstring Utf8ToWide(std::string_view text);

// A path from the UTF-8 (on Windows WTF-8, from the wide command line) that
// names it; on Windows a text that is not WTF-8 names nothing (empty).
inline Path PathFromUtf8(const std::string& text) {
#ifdef _WIN32
  return Wtf8ToWide(text).value_or(std::wstring());
#else
  return text;
#endif
}

// The bytes of a path, as PathFromUtf8 takes them back: on Windows its
// UTF-16 as WTF-8, so that a lone surrogate survives; elsewhere the path.
inline std::string PathToUtf8(const Path& path) {
#ifdef _WIN32
  return WideToWtf8(path);
#else
  return path;
#endif
}

}  // namespace vemra
