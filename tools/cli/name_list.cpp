/*
 * Reads a whole list of names into memory with std::getline, so a last name without its terminator
 * still counts.
 */
#include "tools/cli/name_list.hpp"

namespace vemra::tool {

std::vector<std::string> ReadNameList(std::istream& in, bool nul_separated) {
  std::vector<std::string> names;
  std::string name;
  while (std::getline(in, name, nul_separated ? '\0' : '\n')) {
    if (!nul_separated && name.ends_with('\r')) name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace vemra::tool
