#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vemra::tool {

// An 8-bit code page whose bytes 0x00 to 0x7F are ASCII: the character of
// each byte 0x80 to 0xFF, 0 where the code page gives none.
struct SingleByteTable {
  std::uint32_t number;
  const char* name;
  std::array<char32_t, 128> upper;
};

// Generated from the published mappings by scripts/make_code_pages.py.
extern const std::span<const SingleByteTable> kSingleByteCodePages;

}  // namespace vemra::tool
