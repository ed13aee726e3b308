/*
 * Checks that RebaseArrays moves the arrays of a record to lower bound 0 and throws for an array
 * it cannot move. One table of dimension lists is tried at several array positions of an
 * experiment record: Shape puts a case in place, and the outcome is compared with a copy taken
 * before the call whose lower bounds are then patched by hand. Two further tests cover a repeated
 * run and the environment record. A call that throws leaves the arrays before the failing one
 * already moved, and the tests hold it to that.
 */
#include "translator/rebase.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/fixtures.hpp"
#include "translator/checked_int16.hpp"

namespace vemra::test {
namespace {

// Two neighbouring positions share one set, label array first: 0 and 1 give Meta, 6 gives Drink (6
// / 2 = 3) and 13 gives UDT. A position above 13 would read past the end of the table.
MeasurementLabel& SetAt(ExpConfig& record, std::size_t position) {
  MeasurementLabel* sets[] = {&record.Meta, &record.Feed, &record.Urine, &record.Drink,
                              &record.Act,  &record.Temp, &record.UDT};
  return *sets[position / 2];
}

// Gives the array at `position` (0..13, in processing order) these dimensions
// and as many distinct elements as they describe.
void Shape(ExpConfig& record, std::size_t position, std::vector<Dimension> dims) {
  // An empty list means an array that is not dimensioned and holds nothing; without this choice
  // its product would be 1. {2, 1}, {3, 0} gives 2 * 3 = 6 elements.
  std::size_t count = dims.empty() ? 0 : 1;
  for (const Dimension& dim : dims) count *= dim.count;
  MeasurementLabel& set = SetAt(record, position);
  if (position % 2 == 0) {
    set.Label = LabelArray<CdtaColumnLabel>(0, count);
    set.Label.dims = std::move(dims);
  } else {
    set.Units = UnitArray(0, count);
    set.Units.dims = std::move(dims);
  }
}

enum class Expect { kRebased, kOverflow, kSubscript };

struct Case {
  const char* what;
  std::vector<Dimension> dims;
  Expect expect;
  const char* message = nullptr;  // checked for the array at position 0 (Meta.Label)
};

// Each pair is an element count and a lower bound, so {6, -3} ends at -3 + 6 - 1 = 2. {1, 32766}
// passes because the index after it is 32767, while {32767, 1} would need 32768. {32768, 0}
// exceeds the limit with both its count and that index, and the expected text shows that the count
// is judged first. {0, -32768} has no elements, yet its upper bound would be -32769.
const Case kCases[] = {
    {"bounds 1 to 5", {{5, 1}}, Expect::kRebased},
    {"bounds -3 to 2", {{6, -3}}, Expect::kRebased},
    {"already 0 to 9", {{10, 0}}, Expect::kRebased},
    {"single element at 32766", {{1, 32766}}, Expect::kRebased},
    {"single element at -32768", {{1, -32768}}, Expect::kRebased},
    {"0 to 32766, the most elements", {{32767, 0}}, Expect::kRebased},
    {"no elements, lower bound 5", {{0, 5}}, Expect::kRebased},
    {"bounds 1 to 32767",
     {{32767, 1}},
     Expect::kOverflow,
     "Overflow: the index after the last element of Meta.Label (bounds 1 to 32767) is 32768, "
     "outside -32768..32767"},
    {"bounds 0 to 32767",
     {{32768, 0}},
     Expect::kOverflow,
     "Overflow: the element count of Meta.Label (bounds 0 to 32767) is 32768, outside "
     "-32768..32767"},
    {"upper bound beyond 16 bits",
     {{2, 32767}},
     Expect::kOverflow,
     "Overflow: the upper bound of Meta.Label is 32768, outside -32768..32767"},
    {"lower bound beyond 16 bits",
     {{0, -40000}},
     Expect::kOverflow,
     "Overflow: the upper bound of Meta.Label is -40001, outside -32768..32767"},
    {"no elements at -32768", {{0, -32768}}, Expect::kOverflow},
    {"bounds -32768 to 32767", {{65536, -32768}}, Expect::kOverflow},
    {"not dimensioned",
     {},
     Expect::kSubscript,
     "Subscript out of range: Meta.Label is not dimensioned"},
    {"two dimensions",
     {{2, 1}, {3, 0}},
     Expect::kSubscript,
     "Subscript out of range: Meta.Label has 2 dimensions and only one-dimensional arrays can "
     "be re-based"},
    {"two dimensions, the first empty", {{0, 1}, {3, 0}}, Expect::kSubscript},
};

TEST(Rebase, EachCaseAtEveryPositionRebasesOrStopsThere) {
  for (const Case& c : kCases) {
    for (std::size_t position : {0u, 1u, 6u, 13u}) {
      SCOPED_TRACE(std::string(c.what) + " at position " + std::to_string(position));
      ExpConfig record = SampleExperiment(7);
      Shape(record, position, c.dims);
      // RebaseArrays works in place, even when it ends by throwing, so the starting state has to
      // be copied before the call.
      const ExpConfig before = record;

      std::optional<std::string> failure;
      try {
        RebaseArrays(kExpConfigLayout, &record);
        EXPECT_EQ(c.expect, Expect::kRebased);
      } catch (const OverflowError& error) {
        EXPECT_EQ(c.expect, Expect::kOverflow);
        failure = error.what();
      } catch (const SubscriptRangeError& error) {
        EXPECT_EQ(c.expect, Expect::kSubscript);
        failure = error.what();
      }
      if (failure && c.message && position == 0) {
        EXPECT_EQ(*failure, c.message);
      }

      // Arrays before the case are re-based, the case's array and those after
      // it are untouched on failure; elements never change.
      ExpConfig other = record;
      ExpConfig expected = before;
      // ArrayDims gives pointers into the record, so a bound lowered through want edits expected
      // itself, and the whole-record comparison after the loop then covers the elements and the
      // other fields too.
      auto got = ArrayDims(other);
      auto want = ArrayDims(expected);
      for (std::size_t i = 0; i < got.size(); ++i) {
        const bool rebased = !failure || i < position;
        if (rebased && !want[i]->empty()) want[i]->front().lower = 0;
        EXPECT_EQ(*got[i], *want[i]) << "array " << i;
      }
      EXPECT_EQ(other, expected);
    }
  }
}

TEST(Rebase, SecondRunChangesNothing) {
  ExpConfig record = SampleExperiment(-12);
  RebaseArrays(kExpConfigLayout, &record);
  const ExpConfig once = record;
  RebaseArrays(kExpConfigLayout, &record);
  EXPECT_EQ(record, once);
}

TEST(Rebase, EnvironmentArraysAndUpperBoundField) {
  MdtaHeader record = SampleEnvironment(4);
  record.EnvironmentLabels.Units = UnitArray(-3, 6);
  record.EnvironmentLabels.UpperBound = 99;  // disagrees with the arrays and stays so
  MdtaHeader expected = record;
  expected.EnvironmentLabels.Label.dims = {{3, 0}};
  expected.EnvironmentLabels.Units.dims = {{6, 0}};
  RebaseArrays(kMdtaHeaderLayout, &record);
  EXPECT_EQ(record, expected);

  // Label comes before Units, so it is already at bound 0 when the undimensioned Units stops the
  // run.
  MdtaHeader missing_units = SampleEnvironment(4);
  missing_units.EnvironmentLabels.Units = {};
  EXPECT_THROW(RebaseArrays(kMdtaHeaderLayout, &missing_units), SubscriptRangeError);
  EXPECT_EQ(missing_units.EnvironmentLabels.Label.dims, (std::vector<Dimension>{{3, 0}}));
}

}  // namespace
}  // namespace vemra::test
