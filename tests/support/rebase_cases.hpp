/*
 * Lists array shapes with the way re-basing each must end, and puts such a shape into any of the
 * 14 arrays of an experiment record. A test picks a row of the table, hands its dimensions to
 * Shape with a position, and compares the outcome with the row's expectation. Shape reaches the
 * right set through SetAt and uses the position's parity to choose between labels and units.
 */
#pragma once

#include <vector>

#include "support/fixtures.hpp"

// The table of array shapes and how re-basing each must end, shared by the
// re-basing tests and by the tests that hold `vemra check` to Translate.
namespace vemra::test {

// Two positions share a set: 5 / 2 is 2, which is Urine, and 13 / 2 is 6, which is UDT. A position
// above 13 would read past the table.
inline MeasurementLabel& SetAt(ExpConfig& record, std::size_t position) {
  MeasurementLabel* sets[] = {&record.Meta, &record.Feed, &record.Urine, &record.Drink,
                              &record.Act,  &record.Temp, &record.UDT};
  return *sets[position / 2];
}

// Gives the array at `position` (0..13, in processing order) these dimensions
// and as many distinct elements as they describe.
inline void Shape(ExpConfig& record, std::size_t position, std::vector<Dimension> dims) {
  // No dimensions means no elements, {{2, 1}, {3, 0}} means 6, and any zero count makes the
  // product 0.
  std::size_t count = dims.empty() ? 0 : 1;
  for (const Dimension& dim : dims) count *= dim.count;
  MeasurementLabel& set = SetAt(record, position);
  if (position % 2 == 0) {
    set.Label = LabelArray<CdtaColumnLabel>(0, count);
    // The dimensions go in last because building the array sets a single one of its own.
    set.Label.dims = std::move(dims);
  } else {
    set.Units = UnitArray(0, count);
    set.Units.dims = std::move(dims);
  }
}

// The kSubscript rows have either no dimension or two; an empty first dimension does not change
// that.
enum class Expect { kRebased, kOverflow, kSubscript };

struct RebaseCase {
  const char* what;
  std::vector<Dimension> dims;
  Expect expect;
  const char* message = nullptr;  // checked for the array at position 0 (Meta.Label)
};

// A dimension is written as count, then lower bound, so {5, 1} runs from 1 to 1 + 5 - 1 = 5. The
// index after the last element must fit 16 bits as well: {32767, 1} ends at 32767 but fails on
// 32768.
inline const RebaseCase kRebaseCases[] = {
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
    {"single element at 32767",
     {{1, 32767}},
     Expect::kOverflow,
     "Overflow: the index after the last element of Meta.Label (bounds 32767 to 32767) is "
     "32768, outside -32768..32767"},
    {"upper bound beyond 16 bits",
     {{2, 32767}},
     Expect::kOverflow,
     "Overflow: the upper bound of Meta.Label is 32768, outside -32768..32767"},
    {"lower bound beyond 16 bits",
     {{0, -40000}},
     Expect::kOverflow,
     "Overflow: the upper bound of Meta.Label is -40001, outside -32768..32767"},
    {"lower bound -32769",
     {{2, -32769}},
     Expect::kOverflow,
     "Overflow: the lower bound of Meta.Label is -32769, outside -32768..32767"},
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

}  // namespace vemra::test
