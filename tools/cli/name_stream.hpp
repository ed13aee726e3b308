#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/directory_walk.hpp"
#include "platform/path.hpp"

// The names that check and show work through, one at a time: those on the
// command line, then those of a list (--files-from), each directory among
// them walked with -r. Nothing is held but the walk's way down and the
// name at hand, so memory does not grow with the number of names.
namespace vemra::tool {

// The longest name a list may hold: longer than this no path can be.
inline constexpr std::size_t kLongestName = kLongestPathBytes;

struct NameOptions {
  bool recursive = false;
  bool follow_links = false;
  // Of the files a walk finds, only those whose name ends in "." and one of
  // these (in any case), and that match one of `globs` (a glob with a "/"
  // against the path below the directory named, else against the last
  // name; one starting with "!" leaves out what it matches). Empty: all.
  std::vector<std::string> extensions;
  std::vector<std::string> globs;
};

// One thing met on the way.
struct Named {
  enum class Kind {
    kFile,     // a name to work on
    kSkipped,  // found by a walk but not a regular file
    kLeftOut,  // found by a walk but left out by --ext or --glob
    kFailure,  // a directory that could not be read, a loop, a list's line refused
  };
  Kind kind = Kind::kFile;
  Path path;
  std::string why;
};

class NameStream {
 public:
  // `list`, when given, is read after `names`: one name a line (a carriage
  // return before the line break dropped) or NUL-ended with `nul_separated`;
  // `list_name` names it in failures. A name "-" in a list is the file of
  // that name.
  NameStream(std::vector<Path> names, NameOptions options, std::istream* list = nullptr,
             std::string list_name = {}, bool nul_separated = false);
  ~NameStream();

  std::optional<Named> Next();

 private:
  bool Admits(const Path& file) const;
  std::optional<Path> NextListed(std::string& failure);

  std::vector<Path> names_;
  std::size_t next_name_ = 0;
  NameOptions options_;
  std::istream* list_;
  std::string list_name_;
  bool nul_separated_;
  std::size_t line_ = 0;
  std::unique_ptr<DirectoryWalk> walk_;
  Path walk_root_;
};

}  // namespace vemra::tool
