// The calendar text of an automation date.
#include "tools/text/automation_date.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace vemra::test {
namespace {

TEST(AutomationDate, CalendarTextByTheAutomationRules) {
  const std::pair<double, std::optional<std::string>> cases[] = {
      {0.0, "1899-12-30T00:00:00"},
      {1.5, "1899-12-31T12:00:00"},
      {2.0, "1900-01-01T00:00:00"},
      {60.0, "1900-02-28T00:00:00"},  // no 29 February 1900
      {61.0, "1900-03-01T00:00:00"},
      {-1.25, "1899-12-29T06:00:00"},  // the fraction counts forward on negative days
      {-0.25, "1899-12-30T06:00:00"},
      {36526.0, "2000-01-01T00:00:00"},
      {36585.0, "2000-02-29T00:00:00"},
      {46013.375, "2025-12-22T09:00:00"},
      {0.5 / 86400000.0, "1899-12-30T00:00:00.001"},  // half a millisecond rounds up
      {1.0 - 0.4 / 86400000.0, "1899-12-31T00:00:00"},
      {-657434.0, "0100-01-01T00:00:00"},
      {2958465.5, "9999-12-31T12:00:00"},
      {-657435.0, std::nullopt},
      {2958466.0, std::nullopt},
      {2958465.9999999999, std::nullopt},  // rounds into the year 10000
      {1e300, std::nullopt},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(tool::CalendarText(value), text) << value;
  }
}

}  // namespace
}  // namespace vemra::test
