#pragma once

#include <string>

#include "platform/path.hpp"

// A file name as output carries it, so that it can be turned back into the
// very name.
namespace vemra::tool {

class JsonWriter;

// The name's bytes: as they are on POSIX systems, WTF-8 of the UTF-16 name
// on Windows (a lone surrogate too).
std::string NameBytes(const Path& name);

// The name as a JSON value: a string when its bytes are UTF-8; otherwise
// {"Escaped": "..."}, in which \xHH is a byte that is not part of UTF-8 and
// \\ a backslash, every other character standing for its UTF-8 bytes (the
// escaped form of texts, in code page 65001).
void WriteName(JsonWriter& json, const Path& name);

}  // namespace vemra::tool
