#include "tools/cli/suggestion.hpp"

#include <algorithm>

namespace vemra::tool {

std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: the one before last is what a swap of the two
  // letters before this one builds on.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = a[i - 1] != b[j - 1] ? 1 : 0;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], before[j - 2] + 1);
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

std::string Suggestion(std::string_view word, const std::vector<std::string>& known) {
  if (word.size() == 2 && word[0] == '-' && word[1] != '-') return {};
  const std::string* best = nullptr;
  std::size_t best_distance = 0;
  for (const std::string& candidate : known) {
    const std::size_t distance = EditDistance(word, candidate);
    if (best == nullptr || distance < best_distance) best = &candidate, best_distance = distance;
  }
  if (best == nullptr || best_distance > std::max<std::size_t>(1, best->size() / 3)) return {};
  return " (did you mean " + *best + "?)";
}

}  // namespace vemra::tool
