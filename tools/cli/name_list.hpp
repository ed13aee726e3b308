#pragma once

#include <istream>
#include <string>
#include <vector>

// The names that check --files-from reads.
namespace vemra::tool {

// The names in `in`, one a line, or with `nul_separated` each ended by a NUL
// byte (as find -print0 writes them), as their bytes. An empty name is left
// out; so is the carriage return that ends a line written on Windows.
std::vector<std::string> ReadNameList(std::istream& in, bool nul_separated);

}  // namespace vemra::tool
