#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::tool {

// The number of single-letter slips (a letter left out, added, changed, or
// two neighbours swapped) that turn `a` into `b`; each letter takes part in
// at most one swap.
std::size_t EditDistance(std::string_view a, std::string_view b);

// " (did you mean check?)" when one of `known` is a slip or two away from
// `word` (one for words of up to five letters), else "". A one-letter option
// ("-x") gets none: every other one-letter option is a slip away from it.
std::string Suggestion(std::string_view word, const std::vector<std::string>& known);

}  // namespace vemra::tool
