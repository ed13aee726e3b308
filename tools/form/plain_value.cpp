/*
 * Reads a field's bytes into the forms a view may show, leaving a text form empty where the value
 * has none, so that callers can fall back to the bits.
 */
#include "tools/form/plain_value.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "tools/text/automation_date.hpp"
#include "tools/text/number_text.hpp"

namespace vemra::tool {

PlainValue ReadPlain(FieldType type, const std::byte* bytes) {
  PlainValue value{type};
  switch (type) {
    case FieldType::kInt16:
    case FieldType::kInt32: value.integer = ReadInteger(type, bytes); break;
    case FieldType::kFloat32: {
      // Read through a 32-bit variable, so the upper half of value.bits stays zero.
      std::uint32_t bits = 0;
      std::memcpy(&bits, bytes, sizeof bits);
      value.bits = bits;
      const float v = std::bit_cast<float>(bits);
      if (std::isfinite(v)) value.number = ShortestText(v);
      break;
    }
    case FieldType::kDate: {
      std::memcpy(&value.bits, bytes, sizeof value.bits);
      const double v = std::bit_cast<double>(value.bits);
      // A NaN or an infinity gets no number, as JSON cannot write one.
      if (std::isfinite(v)) value.number = ShortestText(v);
      value.calendar = CalendarText(v);
      break;
    }
  }
  return value;
}

}  // namespace vemra::tool
