#include "platform/folder_names.hpp"

#include <dirent.h>

#include "platform/wide_text.hpp"

namespace vemra {

std::optional<std::vector<std::wstring>> FolderNames(const std::wstring& folder) {
  const std::string name = folder.empty() ? "." : WideToWtf8(folder);
  DIR* const listing = ::opendir(name.c_str());
  if (listing == nullptr) return std::nullopt;
  std::vector<std::wstring> names;
  while (const dirent* entry = ::readdir(listing)) {
    names.push_back(Wtf8ToWide(entry->d_name).value_or(std::wstring()));
  }
  ::closedir(listing);
  return names;
}

int CompareNames(std::wstring_view a, std::wstring_view b) { return a.compare(b); }

}  // namespace vemra
