#pragma once

#include <string_view>

namespace vemra::tool {

// Whether `text` matches the glob `pattern`, byte by byte: `*` any run of
// characters but "/", `**` any run including "/", `?` one character but
// "/", `[abc]`, `[a-z]` and `[!a]` (or `[^a]`) one of a set; a backslash
// takes the next character as it is.
bool MatchesGlob(std::string_view pattern, std::string_view text);

}  // namespace vemra::tool
