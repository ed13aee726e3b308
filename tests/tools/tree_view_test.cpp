// The tree view of a record: every field with its byte offset, odd values
// and every shape of array.
#include <gtest/gtest.h>

#include <string>

#include "support/record_forms.hpp"

namespace vemra::test {
namespace {

// The offsets can be added up by hand. A string takes 2 bytes plus its text, so "ab" puts DateTime
// at 4; the date takes 8. A one-dimensional array takes 2 bytes plus 8 for its dimension, so Label
// at 14 has its first element at 24. A record shares the offset of its first field.
TEST(TreeView, WorkedExampleWithByteOffsets) {
  EXPECT_EQ(TreeOf(kWorkedExample, kMdtaHeaderLayout),
            "  offset  field                           value\n"
            "       0  Name                            \"ab\"\n"
            "       4  DateTime                        1899-12-31T12:00:00 (1.5)\n"
            "      12  Comments                        \"\"\n"
            "      14  EnvironmentLabels               EnvironmentLabel\n"
            "      14    Label                         1 dimension (count 1, lower bound 1): "
            "1 element\n"
            "      24      [1]                         MdtaColumnLabel\n"
            "      24        Label                     \"x\"\n"
            "      27        Column                    2\n"
            "      29        Format                    \"\"\n"
            "      31        ColWidth                  10\n"
            "      33    Units                         1 dimension (count 1, lower bound 1): "
            "1 element\n"
            "      43      [1]                         \"g\"\n"
            "      46    UpperBound                    1\n");
}

TEST(TreeView, ShowsOddValuesAndEveryShapeOfArray) {
  MdtaHeader record;
  // Six bytes of text after a 2-byte length, hence DateTime at 8. The tree must escape the
  // backslash, the quote, the newline and the byte 0x81.
  record.Name = "a\\b\x81\"\n";
  record.DateTime.bits = 0x7FF8000000000001;
  // Two dimensions take 2 + 2 * 8 = 18 bytes, so the elements start at 20 + 18 = 38. They are
  // numbered from 0 in stored order, not by subscripts.
  record.EnvironmentLabels.Units.dims = {{2, 1}, {1, 0}};
  record.EnvironmentLabels.Units.elements = {"p", "q"};
  const std::string tree = TreeOf(Encode(record), kMdtaHeaderLayout);
  for (const char* line : {
           R"(       0  Name                            "a\\b\x81\"\n")",
           "       8  DateTime                        NaN (bits 0x7FF8000000000001)",
           "      18    Label                         not dimensioned",
           "      20    Units                         2 dimensions (count 2, lower bound 1) "
           "(count 1, lower bound 0): 2 elements",
           "      38      [element 0]                 \"p\"",
           "      41      [element 1]                 \"q\"",
       }) {
    // The added newline makes the match reach the end of the line, so extra text after a value
    // fails.
    EXPECT_NE(tree.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << tree;
  }
  // A finite number too far out for a calendar date, so it is shown as a number with its bits.
  record.DateTime = Date::From(-1e20);
  EXPECT_NE(TreeOf(Encode(record), kMdtaHeaderLayout)
                .find("-1e+20, no calendar form (bits 0xC415AF1D78B58C40)"),
            std::string::npos);
}

}  // namespace
}  // namespace vemra::test
