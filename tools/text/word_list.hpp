#pragma once

#include <string>
#include <string_view>
#include <vector>

// Words in a line of text: "a, b, c", "a, b and c", "{a,b,c}".
namespace vemra::tool {

// The words between `separator`s, the last two between `last` instead.
inline std::string WordList(const std::vector<std::string>& words, std::string_view separator,
                            std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) text += i + 1 == words.size() ? last : separator;
    text += words[i];
  }
  return text;
}

inline std::string WordList(const std::vector<std::string>& words, std::string_view separator) {
  return WordList(words, separator, separator);
}

}  // namespace vemra::tool
