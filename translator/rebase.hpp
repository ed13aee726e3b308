#pragma once

#include "records/record_layout.hpp"

namespace vemra {

// Re-bases every dynamic array of `record` to lower bound 0, keeping its
// elements and their order, one array at a time in layout order. Throws
// OverflowError or SubscriptRangeError at the first array that cannot be
// re-based: the arrays before it are done, it and those after are untouched.
void RebaseArrays(const RecordLayout& layout, void* record);

}  // namespace vemra
