#include "tools/text/glob_pattern.hpp"

#include <cstdint>
#include <vector>

namespace vemra::tool {
namespace {

// The set at `pattern[at]` ("[...]") against `c`; `at` ends past it. False,
// with `at` unchanged, when there is no closing bracket: "[" is then itself.
bool InSet(std::string_view pattern, std::size_t& at, char c, bool& matched) {
  std::size_t i = at + 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool found = false;
  for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
    char low = pattern[i];
    if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
    char high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = pattern[i + 2];
      i += 2;
    }
    found = found || (c >= low && c <= high);
    ++i;
  }
  if (i >= pattern.size()) return false;
  at = i + 1;
  matched = found != negated;
  return true;
}

// Whether pattern[p..] matches text[t..]. Each (p, t) is decided once and
// remembered, so that "a*a*a*a*b" against a long name takes time in
// proportion to the two lengths' product, not to its power.
class Matcher {
 public:
  Matcher(std::string_view pattern, std::string_view text) : pattern_(pattern), text_(text) {}

  bool Match(std::size_t p, std::size_t t) {
    // Made when a star first asks: most names are decided before one does.
    if (known_.empty()) known_.assign((pattern_.size() + 1) * (text_.size() + 1), 0);
    std::int8_t& known = known_[p * (text_.size() + 1) + t];
    if (known == 0) known = Decide(p, t) ? 1 : -1;
    return known > 0;
  }

  bool Decide(std::size_t p, std::size_t t);

 private:
  std::string_view pattern_;
  std::string_view text_;
  std::vector<std::int8_t> known_;  // 0 not yet known, 1 matches, -1 does not
};

bool Matcher::Decide(std::size_t p, std::size_t t) {
  const std::string_view pattern = pattern_;
  const std::string_view text = text_;
  while (p < pattern.size()) {
    const char c = pattern[p];
    if (c == '*') {
      const bool any = p + 1 < pattern.size() && pattern[p + 1] == '*';
      std::size_t rest = p + (any ? 2 : 1);
      // "**/" also matches no directory at all.
      if (any && rest < pattern.size() && pattern[rest] == '/' && Match(rest + 1, t)) {
        return true;
      }
      for (std::size_t at = t;; ++at) {
        if (Match(rest, at)) return true;
        if (at == text.size() || (!any && text[at] == '/')) return false;
      }
    }
    if (t == text.size()) return false;
    if (c == '?') {
      if (text[t] == '/') return false;
      ++p;
    } else if (c == '[') {
      bool matched = false;
      if (InSet(pattern, p, text[t], matched)) {
        if (!matched || text[t] == '/') return false;
      } else {
        if (text[t] != '[') return false;
        ++p;
      }
    } else {
      char literal = c;
      if (c == '\\' && p + 1 < pattern.size()) literal = pattern[++p];
      if (text[t] != literal) return false;
      ++p;
    }
    ++t;
  }
  return t == text.size();
}

}  // namespace

bool MatchesGlob(std::string_view pattern, std::string_view text) {
  return Matcher(pattern, text).Decide(0, 0);
}

}  // namespace vemra::tool
