/*
 * Expands a word holding `*` or `?` into the matching names of its folder. ExpandPattern splits
 * off the last component, gets the names from the caller's lister, keeps those that
 * MatchesWildcard accepts and sorts them. Matching runs over lists of characters rather than code
 * units, and both the listing and the comparison are passed in by the caller.
 */
#include "tools/cli/wildcards.hpp"

#include <algorithm>

namespace vemra::tool {
namespace {

// A name as characters: a surrogate pair is one, so that `?` takes it whole.
std::vector<std::wstring_view> Characters(std::wstring_view text) {
  std::vector<std::wstring_view> out;
  for (std::size_t at = 0; at < text.size();) {
    const bool pair = at + 1 < text.size() && text[at] >= 0xD800 && text[at] <= 0xDBFF &&
                      text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
    // A surrogate without its partner counts as a character of its own.
    const std::size_t length = pair ? 2 : 1;
    out.push_back(text.substr(at, length));
    at += length;
  }
  return out;
}

bool Matches(const std::vector<std::wstring_view>& pattern,
             const std::vector<std::wstring_view>& name, NameCompare compare) {
  // Greedy, going back to the last `*` on a mismatch: linear space, and
  // quadratic time at worst on names that are short anyway.
  std::size_t p = 0;
  std::size_t n = 0;
  // The value pattern.size() means that no `*` has been met yet.
  std::size_t star = pattern.size();
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == L"*") {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == L"?" || compare(pattern[p], name[n]) == 0)) {
      ++p;
      ++n;
    } else if (star != pattern.size()) {
      // Let the last `*` take one more character and try the rest again: `*ab` on `aab` fails at
      // the second `a`, resumes there and matches.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L"*") ++p;
  return p == pattern.size();
}

bool HasWildcard(std::wstring_view text) { return text.find_first_of(L"*?") != text.npos; }

// Where the last component of a path begins: after its last separator, or
// after a drive's colon (`C:*.dat`).
std::size_t LastComponent(std::wstring_view path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator != path.npos) return separator + 1;
  return path.size() >= 2 && path[1] == L':' ? 2 : 0;
}

}  // namespace

bool MatchesWildcard(std::wstring_view pattern, std::wstring_view name, NameCompare compare) {
  const std::vector<std::wstring_view> characters = Characters(name);
  if (Matches(Characters(pattern), characters, compare)) return true;
  // The second try drops the last two characters: `read*.*` becomes `read*`, which takes `readme`.
  return pattern.ends_with(L".*") &&
         Matches(Characters(pattern.substr(0, pattern.size() - 2)), characters, compare);
}

std::vector<std::wstring> ExpandPattern(const std::wstring& word, const FolderLister& list,
                                        NameCompare compare) {
  std::vector<std::wstring> out;
  const std::size_t split = LastComponent(word);
  const std::wstring folder = word.substr(0, split);
  const std::wstring_view pattern = std::wstring_view(word).substr(split);
  // Only the last component is expanded, so a wildcard in the folder part gives the word back
  // unchanged.
  if (!HasWildcard(pattern) || HasWildcard(folder)) return {word};
  std::vector<std::wstring> names;
  if (std::optional<std::vector<std::wstring>> listed = list(folder)) {
    for (std::wstring& name : *listed) {
      if (name != L"." && name != L".." && MatchesWildcard(pattern, name, compare)) {
        names.push_back(std::move(name));
      }
    }
  }
  if (names.empty()) return {word};
  std::sort(names.begin(), names.end(), [compare](const std::wstring& a, const std::wstring& b) {
    const int order = compare(a, b);
    // Names that differ only in case compare equal; the code units then settle their order.
    return order != 0 ? order < 0 : a < b;
  });
  for (const std::wstring& name : names) out.push_back(folder + name);
  return out;
}

}  // namespace vemra::tool
