#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Numbers as text that reads back to the same bits.
namespace vemra::tool {

// The shortest decimal text that reads back (as a float, or a double) to
// exactly `value`, which must be finite. Negative zero is "-0.0": many JSON
// readers take "-0" for the integer 0.
std::string ShortestText(float value);
std::string ShortestText(double value);

// The value that a JSON number's text stands for, rounded once; nothing when
// it lies beyond the type's finite range or is not a number's text.
std::optional<float> ParseFloat(std::string_view text);
std::optional<double> ParseDouble(std::string_view text);

// A bit pattern as "0x" and 8 (float) or 16 (date) upper-case hex digits, and back.
std::string BitsText(std::uint64_t bits, int digits);
std::optional<std::uint64_t> ParseBits(std::string_view text, int digits);

}  // namespace vemra::tool
