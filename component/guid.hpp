#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vemra::component {

// A GUID as plain data, readable on any platform; the same field layout as the
// platform's GUID.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
  friend bool operator==(const Guid&, const Guid&) = default;
};

namespace detail {
consteval std::uint32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  throw "not a hexadecimal digit";
}
consteval std::uint32_t Hex(const char* text, int digits) {
  std::uint32_t value = 0;
  for (int i = 0; i < digits; ++i) value = value * 16 + HexDigit(text[i]);
  return value;
}
}  // namespace detail

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", checked at compile time.
consteval Guid ParseGuid(const char (&text)[39]) {
  if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
      text[37] != '}') {
    throw "not a braced GUID";
  }
  Guid guid;
  guid.data1 = detail::Hex(text + 1, 8);
  guid.data2 = static_cast<std::uint16_t>(detail::Hex(text + 10, 4));
  guid.data3 = static_cast<std::uint16_t>(detail::Hex(text + 15, 4));
  guid.data4[0] = static_cast<std::uint8_t>(detail::Hex(text + 20, 2));
  guid.data4[1] = static_cast<std::uint8_t>(detail::Hex(text + 22, 2));
  for (int i = 0; i < 6; ++i) {
    guid.data4[static_cast<std::size_t>(2 + i)] =
        static_cast<std::uint8_t>(detail::Hex(text + 25 + 2 * i, 2));
  }
  return guid;
}

// "{78BF252B-3AEC-4F6D-8D9D-A3040048679C}": upper case, braced, as the registry spells it.
std::string ToString(const Guid& guid);

}  // namespace vemra::component
