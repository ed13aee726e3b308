#include "translator/rebase.hpp"

#include <string>

#include "translator/checked_int16.hpp"

namespace vemra {

void CheckRebase(std::size_t dimension_count, Dimension first, std::string_view where) {
  const std::string path(where);
  if (dimension_count == 0) {
    throw SubscriptRangeError("Subscript out of range: " + path + " is not dimensioned");
  }
  // Summed in 64 bits so that an out-of-range bound reaches Checked16 unwrapped; lower 1 with
  // count 0 gives upper 0, which is valid.
  const std::int64_t wide_upper = std::int64_t{first.lower} + std::int64_t{first.count} - 1;
  auto bounds = [&] { return std::to_string(first.lower) + " to " + std::to_string(wide_upper); };

  // Upper bound first, then lower bound, as the element copy reads them.
  const std::int16_t upper = Checked16(wide_upper, [&] { return "the upper bound of " + path; });
  const std::int16_t lower = Checked16(first.lower, [&] { return "the lower bound of " + path; });
  auto in_array = [&](const char* value) {
    return std::string(value) + " of " + path + " (bounds " + bounds() + ")";
  };
  const std::int16_t span = Checked16(std::int64_t{upper} - lower,
                                      [&] { return in_array("the upper minus the lower bound"); });
  // Bounds 0 to 32767 pass the span check but fail here, as the count would be 32768.
  const std::int16_t count =
      Checked16(std::int64_t{span} + 1, [&] { return in_array("the element count"); });
  Checked16(std::int64_t{count} - 1, [&] { return in_array("the new upper bound"); });

  if (dimension_count != 1) {
    // Also when the first dimension is empty: a one-dimensional header would
    // be shorter and shift every later byte of the record.
    throw SubscriptRangeError("Subscript out of range: " + path + " has " +
                              std::to_string(dimension_count) +
                              " dimensions and only one-dimensional arrays can be re-based");
  }
  // Bounds 1 to 32767 pass every check above with count 32767, yet fail here at index 32768. An
  // empty array has no such step.
  if (count > 0) {
    // The index steps past the last element before the array is rebuilt.
    Checked16(std::int64_t{upper} + 1,
              [&] { return in_array("the index after the last element"); });
  }
}

// Changes nothing, so a failure on a later array leaves no earlier one re-based, unlike
// RebaseArrays.
void CheckArrays(const RecordScan& scan) {
  for (const ArrayHeader& array : scan.arrays) {
    CheckRebase(array.dimension_count, array.first, array.path);
  }
}

std::vector<std::uint64_t> LowerBoundsToZero(const RecordScan& scan) {
  std::vector<std::uint64_t> offsets;
  for (const ArrayHeader& array : scan.arrays) {
    // An array without dimensions has a zero `first` and is skipped here too.
    if (array.first.lower != 0) offsets.push_back(array.lower_offset);
  }
  return offsets;
}

}  // namespace vemra
