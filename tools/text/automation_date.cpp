/*
 * Converts between ISO 8601 text and a double that counts days from 30 December 1899, with the
 * time of day as its fraction. CalendarValue parses and checks text, CalendarText formats a value
 * to the millisecond, and both pass through a day count from 1 January 1970. Below zero the
 * fraction still runs forward from midnight: -1.25 is 29 December 1899 at 06:00.
 */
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
  // Moves the origin to 1 March of year 0, so that the leap day falls at the end of a year.
  days += 719468;
  // Division truncates towards zero, so negative days are lowered first to round down: -1 gives
  // era -1 and day_of_era 146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days so far before dividing by 365. Day 1460, a 29 February, gives 1459 /
  // 365 = 3 and so stays in year 3 of the era.
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Counted from March, each run of five months has 153 days. Day 31 gives 157 / 153 = 1, which is
  // April, and the next line makes it the 1st.
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
  return {year, month, day};
}

// The day counted from 1 January 1970 of a proleptic Gregorian date, by eras
// of 400 years: the inverse of CivilFromDays.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years start in March here as well: February 2000 counts towards 1999.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// Reads `width` digits at `at`, moving past them.
std::optional<unsigned> Digits(std::string_view text, std::size_t& at, std::size_t width) {
  // `at` never passes the end of the text, so the subtraction cannot wrap.
  if (text.size() - at < width) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  at += width;
  return value;
}

bool Expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<double> CalendarValue(std::string_view text) {
  std::size_t at = 0;
  const auto year = Digits(text, at, 4);
  if (!year || !Expect(text, at, '-')) return std::nullopt;
  const auto month = Digits(text, at, 2);
  if (!month || !Expect(text, at, '-')) return std::nullopt;
  const auto day = Digits(text, at, 2);
  // The lower limit of year 100 matches kFirstDay; four digits cannot pass 9999.
  if (!day || *year < 100 || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month was checked above, so the index is in range. 1900 is no leap year, so 1900-02-29 is
  // refused, while 2000-02-29 passes.
  if (*day > kDays[*month - 1] + (*month == 2 && leap ? 1 : 0)) return std::nullopt;
  std::int64_t time = 0;  // milliseconds into the day
  // A date alone means midnight. After a 'T', hours and minutes are required, seconds and their
  // fraction optional.
  if (at < text.size()) {
    if (!Expect(text, at, 'T')) return std::nullopt;
    const auto hours = Digits(text, at, 2);
    if (!hours || *hours > 23 || !Expect(text, at, ':')) return std::nullopt;
    const auto minutes = Digits(text, at, 2);
    if (!minutes || *minutes > 59) return std::nullopt;
    unsigned seconds = 0;
    unsigned ms = 0;
    if (Expect(text, at, ':')) {
      const auto whole = Digits(text, at, 2);
      if (!whole || *whole > 59) return std::nullopt;
      seconds = *whole;
      if (Expect(text, at, '.')) {
        std::size_t width = 0;
        // Takes at most three digits; a fourth stays unread and fails the check for the end of the
        // text.
        while (at + width < text.size() && width < 3 && text[at + width] >= '0' &&
               text[at + width] <= '9') {
          ++width;
        }
        const auto fraction = Digits(text, at, width);
        if (width == 0 || !fraction) return std::nullopt;
        // Scales by the digits given: ".5" is 500 ms, ".05" is 50 ms.
        ms = *fraction * (width == 1 ? 100 : width == 2 ? 10 : 1);
      }
    }
    if (at != text.size()) return std::nullopt;
    time = ((std::int64_t{*hours} * 60 + *minutes) * 60 + seconds) * 1000 + ms;
  }
  const std::int64_t days = DaysFromCivil(*year, *month, *day) - kEpochFrom1970;
  const double fraction = static_cast<double>(time) / static_cast<double>(kMillisecondsPerDay);
  // Before 30 December 1899 the whole part counts back and the fraction on.
  return days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
}

std::optional<std::string> CalendarText(double value) {
  // The limits lie a day outside the range because the fraction leads away from zero: -657434.5 is
  // still noon on 1 January 100. They also keep the cast to an integer in range.
  if (!std::isfinite(value) || value <= kFirstDay - 1.0 || value >= kLastDay + 1.0) {
    return std::nullopt;
  }
  const double whole = std::trunc(value);
  // Exact: a value and its whole part lie within a factor of two.
  const double fraction = std::fabs(value - whole);
  std::int64_t day = static_cast<std::int64_t>(whole);
  std::int64_t time = std::llround(fraction * static_cast<double>(kMillisecondsPerDay));
  // Rounding can fill the day: 0.999999999 comes to 86,400,000 ms, which becomes midnight of day
  // 1.
  if (time == kMillisecondsPerDay) {
    ++day;
    time = 0;
  }
  // Checked again because that carry can step past 31 December 9999.
  if (day < kFirstDay || day > kLastDay) return std::nullopt;

  const Civil date = CivilFromDays(day + kEpochFrom1970);
  const auto ms = static_cast<unsigned>(time % 1000);
  const auto seconds = static_cast<unsigned>(time / 1000);
  char text[40];
  int length = std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u",
                             static_cast<long long>(date.year), date.month, date.day,
                             seconds / 3600, seconds / 60 % 60, seconds % 60);
  // Milliseconds appear only when there are some: 0.5 gives 1899-12-30T12:00:00.
  if (ms != 0) {
    length +=
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%03u", ms);
  }
  return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace vemra::tool
