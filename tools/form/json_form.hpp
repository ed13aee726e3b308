#pragma once

#include <string_view>

// The JSON form of a record, as `vemra show --json` writes it, `vemra build`
// reads it and `vemra schema` describes it. Field names are the record types'
// own; these are the few names the form adds.
//
//   {"CodePage": 1252, "ExpConfig": {...the record's fields, in file order...}}
//
// - 16-bit and 32-bit integers: numbers.
// - Float: the shortest number that reads back to the same float; a NaN or
//   an infinity as {"Bits": "0x7FC00000"}, the pattern in 8 hex digits.
// - Date: {"Date": "2025-12-22T09:00:00", "Value": 46013.375}, the ISO 8601
//   text to the millisecond and the automation date, whose shortest text
//   reads back to the same double. A date without a calendar form (a NaN, an
//   infinity, before the year 100 or after 9999) as {"Bits": "0x..."} in 16
//   hex digits. `build` takes Value, or the ISO 8601 text as Date alone or as
//   the date itself ("2025-12-22", "2025-12-22T09:00"), or both when they
//   agree, or Bits.
// - Text: a string, when the code page gives a character for every byte; else
//   {"Escaped": "..."} with every such byte as \xHH and a backslash as \\.
// - Fixed array: a JSON array of exactly its elements.
// - Dynamic array: {"Dimensions": [{"Count": 2, "LowerBound": 1}, ...],
//   "Elements": [...]}, the elements in the file's storage order, as many as
//   the product of the counts; no dimensions means not dimensioned.
namespace vemra::tool::json_form {

inline constexpr std::string_view kCodePage = "CodePage";
inline constexpr std::string_view kBits = "Bits";
inline constexpr std::string_view kDate = "Date";
inline constexpr std::string_view kValue = "Value";
inline constexpr std::string_view kEscaped = "Escaped";
inline constexpr std::string_view kDimensions = "Dimensions";
inline constexpr std::string_view kElements = "Elements";
inline constexpr std::string_view kCount = "Count";
inline constexpr std::string_view kLowerBound = "LowerBound";

}  // namespace vemra::tool::json_form
