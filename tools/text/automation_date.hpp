#pragma once

#include <optional>
#include <string>
#include <string_view>

// The calendar form of an automation date: days since 30 December 1899 in
// the whole part, the time of day in the fraction. Before that day the whole
// part counts back and the fraction still counts forward from midnight, so
// -1.25 is 29 December 1899, 06:00.
namespace vemra::tool {

// ISO 8601 text of the date and time, to the millisecond
// ("2025-12-22T09:00:00", "1899-12-30T12:00:00.250"), when `value` has a
// calendar form: it is finite and falls, once its time is rounded to the
// millisecond, between 1 January 100 and 31 December 9999, the range of the
// automation date type.
std::optional<std::string> CalendarText(double value);

// The automation date of an ISO 8601 date ("2025-12-22"), date and time
// ("2025-12-22T09:00", "2025-12-22T09:00:00") or date and time to the
// millisecond ("2025-12-22T09:00:00.250"), between 1 January 100 and
// 31 December 9999; nothing for any other text. The inverse of CalendarText.
std::optional<double> CalendarValue(std::string_view text);

}  // namespace vemra::tool
