#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

// The folders of the link cases: one regular file and links to it. A test
// makes them itself where it can; a Windows build under Wine cannot (its C++
// library makes no symbolic link: "Function not implemented"), and there
// tests/harness/with_links.sh made them from the Unix side before the
// program started, in the folder that VEMRA_LINKS names.
namespace vemra::test {

struct LinkCase {
  std::string name;                   // the case's folder
  std::string file;                   // the regular file, empty
  std::vector<std::string> symbolic;  // links to `file` by its relative name
  std::vector<std::string> hard;      // more names of `file`
};

// The folder of `link_case`, made in `scratch` when links can be made here,
// else the one made beforehand. Fails the test and answers an empty path
// when there is neither: a link case never drops out silently.
inline std::filesystem::path LinkFolder(const LinkCase& link_case,
                                        const std::filesystem::path& scratch) {
  namespace fs = std::filesystem;
  const fs::path made = scratch / link_case.name;
  fs::create_directories(made);
  std::ofstream(made / link_case.file).close();
  std::error_code error;
  for (const std::string& link : link_case.symbolic) {
    if (!error) fs::create_symlink(link_case.file, made / link, error);
  }
  for (const std::string& link : link_case.hard) {
    if (!error) fs::create_hard_link(made / link_case.file, made / link, error);
  }
  if (!error) return made;

  const char* prepared = std::getenv("VEMRA_LINKS");
  if (prepared == nullptr) {
    ADD_FAILURE() << "cannot make the links of " << link_case.name << " in " << made.string()
                  << " (" << error.message()
                  << "), and VEMRA_LINKS names no folder made beforehand "
                     "(tests/harness/with_links.sh)";
    return {};
  }
  const fs::path folder = fs::path(prepared) / link_case.name;
  bool whole = fs::is_regular_file(folder / link_case.file);
  for (const auto* links : {&link_case.symbolic, &link_case.hard}) {
    for (const std::string& link : *links) whole = whole && fs::exists(folder / link);
  }
  if (!whole) {
    ADD_FAILURE() << "VEMRA_LINKS (" << prepared << ") has no folder " << link_case.name << " with "
                  << link_case.file
                  << " and its links: tests/harness/with_links.sh and the test disagree";
    return {};
  }
  return folder;
}

}  // namespace vemra::test
