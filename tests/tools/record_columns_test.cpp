// A record as a table's row: the columns come from the layouts, and each
// cell holds the field's value as show --json writes it.
#include "tools/form/record_columns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/layout_tables.hpp"
#include "support/fixtures.hpp"

namespace vemra::test {
namespace {

using tool::Cell;
using tool::RowReader;

// The environment record of the worked example in the file format's
// description: Name "ab", DateTime 1.5, one label and one unit, lower bounds 1.
Bytes WorkedExample() {
  // These are 48 bytes, the number that CellsHoldTheValuesAsJsonAndAsText expects Read to return.
  // A change here has to be carried over to that test's number and cells.
  return Hex({0x02, 0x00, 0x61, 0x62, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,
              0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
              0x01, 0x00, 0x78, 0x02, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x01,
              0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x67, 0x01, 0x00});
}

// A nested record gives a column for each of its fields and none for itself. An array gives one
// column under its own path, with nothing for what its elements hold: EnvironmentLabels.Label is
// there, Label[].Column is not.
TEST(RecordColumns, DefaultColumnsAreTheFieldsOutsideArraysInLayoutOrder) {
  EXPECT_EQ(tool::DefaultColumns(kMdtaHeaderLayout),
            (std::vector<std::string>{"Name", "DateTime", "Comments", "EnvironmentLabels.Label",
                                      "EnvironmentLabels.Units", "EnvironmentLabels.UpperBound"}));
  const std::vector<std::string> experiment = tool::DefaultColumns(kExpConfigLayout);
  // 3 of ExpConfig's own, 23 settings, 3 a label set for 7 sets, the cages' count.
  ASSERT_EQ(experiment.size(), 3u + 23u + 7u * 3u + 1u);
  // The checked positions are the edges of the groups: after ExpConfig's own 0 to 2, the 23
  // settings fill 3 to 25 and the label sets begin at 26.
  EXPECT_EQ(experiment[3], "MiscConfig.Intervals");
  EXPECT_EQ(experiment[8], "MiscConfig.RefMethod");
  EXPECT_EQ(experiment[25], "MiscConfig.CalInfo");
  EXPECT_EQ(experiment[26], "Meta.Label");
  EXPECT_EQ(experiment.back(), "Cages");
}

TEST(RecordColumns, BothKindsMergeWithTheSecondsOwnAfterTheShared) {
  const std::vector<std::string> merged = tool::MergeColumns(
      tool::DefaultColumns(kExpConfigLayout), tool::DefaultColumns(kMdtaHeaderLayout));
  // The environment has six columns, of which Name and DateTime are shared, so four are added to
  // the 48. Comment and Comments are different names and both stay.
  ASSERT_EQ(merged.size(), 48u + 4u);
  EXPECT_EQ(merged[0], "Name");
  EXPECT_EQ(merged[1], "DateTime");
  EXPECT_EQ(merged[2], "Comment");
  EXPECT_EQ(std::vector<std::string>(merged.end() - 4, merged.end()),
            (std::vector<std::string>{"Comments", "EnvironmentLabels.Label",
                                      "EnvironmentLabels.Units", "EnvironmentLabels.UpperBound"}));
  // A name only the second list has goes before the next shared one, as b before c. With no shared
  // name after it, it goes to the end, as d does here and the environment's four do above.
  EXPECT_EQ(tool::MergeColumns({"a", "c"}, {"a", "b", "c", "d"}),
            (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(RecordColumns, PathsNameFieldsArraysAndTheirElements) {
  // An array can be named whole or, with [], by its elements. This holds for those with
  // dimensions, such as UDT.Units, and for the fixed ones inside a cage.
  for (const char* path :
       {"Name", "MiscConfig.RefN", "Meta.Label", "Meta.Label[].Format", "UDT.Units[]", "Cages",
        "Cages[].SubjectID", "Cages[].Info[]", "Cages[].Label"}) {
    EXPECT_TRUE(tool::NamesColumn(kExpConfigLayout, path)) << path;
  }
  // Refused are parts of names and stray dots, whole records (MiscConfig, Meta, Cages[]), a field
  // reached through an array without [], an index in the brackets, and a field of the other kind.
  for (const char* path : {"", "Nam", "MiscConfig", "Meta", "Meta.Label.Format", "Cages[]",
                           "Cages[0].SubjectID", "Comments", "Name.", ".Name"}) {
    EXPECT_FALSE(tool::NamesColumn(kExpConfigLayout, path)) << path;
  }
}

TEST(RecordColumns, CellsHoldTheValuesAsJsonAndAsText) {
  // The order differs from the record's on purpose: UpperBound is asked for first but comes last
  // in the layout, and the cells must follow the columns asked for.
  const std::vector<std::string> columns = {"EnvironmentLabels.UpperBound",
                                            "Name",
                                            "DateTime",
                                            "Comments",
                                            "EnvironmentLabels.Label",
                                            "EnvironmentLabels.Units[]",
                                            "EnvironmentLabels.Label[].Column",
                                            "EnvironmentLabels.Label[].Label",
                                            "Comment"};
  const RowReader reader(kMdtaHeaderLayout, columns);
  const Bytes bytes = WorkedExample();
  MemorySource source(bytes);
  std::vector<Cell> cells;
  // Read returns the size of the record, all 48 bytes, whichever columns were asked for.
  EXPECT_EQ(reader.Read(source, tool::CodePage::Default(), cells), 48u);
  // Each pair is the JSON and then the plain text. An array's own path gives its number of
  // elements and the path with [] a list, which stays JSON even as text. The date 1.5 is noon one
  // day after 1899-12-30.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"1", "1"},
      {R"("ab")", "ab"},
      {R"({"Date": "1899-12-31T12:00:00", "Value": 1.5})", "1899-12-31T12:00:00"},
      {R"("")", ""},
      {"1", "1"},
      {R"(["g"])", R"(["g"])"},
      {"[2]", "[2]"},
      {R"(["x"])", R"(["x"])"},
      {"", ""},  // a field of the other kind
  };
  // An ASSERT, because the loop indexes expected by the number of cells and must not run past its
  // end.
  ASSERT_EQ(cells.size(), expected.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(cells[i].json, expected[i].first) << columns[i];
    EXPECT_EQ(cells[i].text, expected[i].second) << columns[i];
  }
}

TEST(RecordColumns, TextsWithoutACharacterAreEscapedAndNaNsGiveTheirBits) {
  // Name "\x81" (no character in 1252), DateTime a NaN, the rest empty.
  const Bytes bytes = Hex({0x01, 0x00, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x7F, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  const std::vector<std::string> columns = {"Name", "DateTime", "EnvironmentLabels.Label[].Label"};
  const RowReader reader(kMdtaHeaderLayout, columns);
  MemorySource source(bytes);
  std::vector<Cell> cells;
  reader.Read(source, tool::CodePage::Default(), cells);
  // The JSON form doubles the backslash, as JSON strings require, and wraps the text in Escaped;
  // the plain cell has the single backslash.
  EXPECT_EQ(cells[0].json, R"({"Escaped": "\\x81"})");
  EXPECT_EQ(cells[0].text, R"(\x81)");
  // JSON has no number for a NaN, so the cell gives the 64 bits in hex, in the Bits form that
  // Build reads for a date.
  EXPECT_EQ(cells[1].json, R"({"Bits": "0x7FF8000000000000"})");
  EXPECT_EQ(cells[1].text, "0x7FF8000000000000");
  EXPECT_EQ(cells[2].json, "[]");  // not dimensioned: a list of none
}

}  // namespace
}  // namespace vemra::test
