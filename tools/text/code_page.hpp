#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/text/code_page_tables.hpp"

// The 8-bit code page that a file's texts were written in, the way back from
// its bytes to Unicode and from Unicode to exactly those bytes.
//
// The escaped form of a text carries every byte: each character that the code
// page gives for its bytes stands for them, a backslash is written "\\", and
// a byte that the code page gives no character for (in Windows-1252: 81, 8D,
// 8F, 90 and 9D; in UTF-8: any byte outside a well-formed sequence) is
// written "\x" and two hex digits.
namespace vemra::tool {

// A text that a code page cannot write; the text says which character.
class TextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CodePage {
 public:
  static constexpr std::uint32_t kUtf8 = 65001;
  static constexpr std::uint32_t kDefault = 1252;

  // By number (1252) or name ("windows-1252", "cp1252", "utf-8",
  // "iso-8859-1"); null for a code page this tool does not know.
  static const CodePage* Find(std::string_view name);
  static const CodePage* Find(std::uint32_t number);
  static const CodePage& Default() { return *Find(kDefault); }
  // Every code page this tool knows, in number order.
  static std::span<const CodePage> All();

  std::uint32_t Number() const { return number_; }
  const char* Name() const { return name_; }

  // The text as UTF-8, when the code page gives a character for every byte;
  // false (and `out` left partly written) otherwise.
  bool Decode(std::span<const std::byte> bytes, std::string& out) const;
  // Appends the escaped form of the text, as UTF-8.
  void DecodeEscaped(std::span<const std::byte> bytes, std::string& out) const;
  // Appends the bytes that an escaped form stands for. Throws TextError for
  // a character the code page cannot write or a malformed escape.
  void EncodeEscaped(std::string_view escaped, std::string& out) const;

  CodePage(std::uint32_t number, const char* name, const SingleByteTable* table);

 private:
  // The character of one byte of a single-byte code page; 0 for none.
  char32_t CharOf(unsigned char byte) const {
    return byte < 0x80 ? char32_t{byte} : table_->upper[byte - 0x80];
  }
  bool ByteOf(char32_t c, unsigned char& byte) const;

  std::uint32_t number_;
  const char* name_;
  const SingleByteTable* table_;  // null for UTF-8
};

}  // namespace vemra::tool
