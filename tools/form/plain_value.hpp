#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "records/record_layout.hpp"

// What the views show of one fixed-width field, read from its bytes.
namespace vemra::tool {

struct PlainValue {
  FieldType type;
  std::int64_t integer = 0;  // 16-bit and 32-bit integers
  std::uint64_t bits = 0;    // floats and dates, as the file holds them
  // Floats and dates: the shortest text of a finite value.
  std::optional<std::string> number{};
  // Dates: the ISO 8601 text, when the date has a calendar form.
  std::optional<std::string> calendar{};

  // Hex digits of the bit pattern: 8 for a float, 16 for a date.
  int BitsDigits() const { return type == FieldType::kDate ? 16 : 8; }
};

PlainValue ReadPlain(FieldType type, const std::byte* bytes);

// A 16-bit or 32-bit integer field's value, without the rest of a
// PlainValue: the JSON view reads millions of them.
inline std::int64_t ReadInteger(FieldType type, const std::byte* bytes) {
  if (type == FieldType::kInt16) {
    std::int16_t v = 0;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
  std::int32_t v = 0;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

}  // namespace vemra::tool
