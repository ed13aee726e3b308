/*
 * Finds the known word closest to a mistyped one by edit distance and phrases it as a hint that
 * starts with a space, or returns an empty string when none is close enough.
 */
#include "tools/cli/suggestion.hpp"

#include <algorithm>
#include <cstddef>

namespace vemra::tool {
namespace {

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Until it is overwritten this cell belongs to the previous row; the next column needs it as
      // its diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string Suggestion(std::string_view word, const std::vector<std::string>& known) {
  const std::string* best = nullptr;
  std::size_t best_distance = 0;
  for (const std::string& candidate : known) {
    const std::size_t distance = EditDistance(word, candidate);
    if (best == nullptr || distance < best_distance) best = &candidate, best_distance = distance;
  }
  // The limit grows with the candidate: `check` (5 letters) allows 1 edit, `translate` (9) allows
  // 3.
  if (best == nullptr || best_distance > std::max<std::size_t>(1, best->size() / 3)) return {};
  return " (did you mean " + *best + "?)";
}

}  // namespace vemra::tool
