#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vemra::tool {

// " (did you mean check?)" when one of `known` is a slip away from `word`;
// nothing otherwise.
std::string Suggestion(std::string_view word, const std::vector<std::string>& known);

}  // namespace vemra::tool
