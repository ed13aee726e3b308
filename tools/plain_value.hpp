#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace vemra::tool
