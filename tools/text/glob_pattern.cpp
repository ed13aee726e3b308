#include "tools/text/glob_pattern.hpp"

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

bool Match(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t) {
  while (p < pattern.size()) {
    const char c = pattern[p];
    if (c == '*') {
      const bool any = p + 1 < pattern.size() && pattern[p + 1] == '*';
      std::size_t rest = p + (any ? 2 : 1);
      // "**/" also matches no directory at all.
      if (any && rest < pattern.size() && pattern[rest] == '/' &&
          Match(pattern, rest + 1, text, t)) {
        return true;
      }
      for (std::size_t at = t;; ++at) {
        if (Match(pattern, rest, text, at)) return true;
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
  return Match(pattern, 0, text, 0);
}

}  // namespace vemra::tool
