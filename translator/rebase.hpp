#pragma once

#include <cstddef>
#include <string_view>

#include "records/dynamic_array.hpp"
#include "records/record_layout.hpp"
#include "translator/record_scan.hpp"

namespace vemra {

// Checks, with the 16-bit arithmetic of copying each element out to a
// zero-based holding array and back, that a dynamic array with these
// dimensions can be re-based; throws OverflowError or SubscriptRangeError,
// naming the array at `path`, exactly where that copy would fail. The element
// order in storage equals the index order of a one-dimensional array, so
// re-basing then only sets the lower bound to 0.
void CheckRebase(std::size_t dimension_count, Dimension first, std::string_view path);

// Checks every array of the scan in layout order and throws the error that
// re-basing the first one that cannot be re-based would raise.
void CheckArrays(const RecordScan& scan);

// Byte offsets whose lower bound re-basing sets to 0 (those not 0 already).
std::vector<std::uint64_t> LowerBoundsToZero(const RecordScan& scan);

}  // namespace vemra
