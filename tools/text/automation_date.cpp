#include "tools/text/automation_date.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vemra::tool {
namespace {

// Days from 30 December 1899 to 1 January 100 and to 31 December 9999.
constexpr std::int64_t kFirstDay = -657434;
constexpr std::int64_t kLastDay = 2958465;
// 30 December 1899, counted in days from 1 January 1970.
constexpr std::int64_t kEpochFrom1970 = -25569;
constexpr std::int64_t kMillisecondsPerDay = 86'400'000;

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The proleptic Gregorian date of a day counted from 1 January 1970, by eras
// of 400 years.
Civil CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
  return {year, month, day};
}

}  // namespace

std::optional<std::string> CalendarText(double value) {
  if (!std::isfinite(value) || value <= kFirstDay - 1.0 || value >= kLastDay + 1.0) {
    return std::nullopt;
  }
  const double whole = std::trunc(value);
  // Exact: a value and its whole part lie within a factor of two.
  const double fraction = std::fabs(value - whole);
  std::int64_t day = static_cast<std::int64_t>(whole);
  std::int64_t time = std::llround(fraction * static_cast<double>(kMillisecondsPerDay));
  if (time == kMillisecondsPerDay) {
    ++day;
    time = 0;
  }
  if (day < kFirstDay || day > kLastDay) return std::nullopt;

  const Civil date = CivilFromDays(day + kEpochFrom1970);
  const auto ms = static_cast<unsigned>(time % 1000);
  const auto seconds = static_cast<unsigned>(time / 1000);
  char text[40];
  int length = std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u",
                             static_cast<long long>(date.year), date.month, date.day,
                             seconds / 3600, seconds / 60 % 60, seconds % 60);
  if (ms != 0) {
    length +=
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%03u", ms);
  }
  return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace vemra::tool
