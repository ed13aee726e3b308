#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/path.hpp"

// The files below a directory, for check -r and show -r, one at a time.
namespace vemra::tool {

// True when `name` leads to a directory; a link named here is followed, as
// the user named it.
bool IsDirectory(const Path& name);

struct WalkOptions {
  // Enter links to directories and take links to files as the files; a
  // directory met again below itself is a loop, named and not entered.
  bool follow_links = false;
};

// What a walk meets.
struct WalkItem {
  enum class Kind {
    kFile,     // a regular file (through a link, when following them)
    kSkipped,  // not a regular file: `why` says what (a link, a FIFO, ...)
    kFailure,  // a directory that could not be read, or a loop: `why` says
  };
  Kind kind;
  Path path;
  std::string why;
};

// Every regular file below `root`: depth first, the entries of each
// directory in the byte order of their names (of their UTF-8 form on
// Windows), so that the order does not depend on the file system. Each
// directory below is opened relative to the one holding it and, unless links
// are followed, without following a link, so a directory swapped for a link
// meanwhile leads nowhere else. Only the few innermost directories are held
// open: a directory left is opened again from the nearest one held, by its
// name, and must still be the directory it was; so a walk goes to any depth
// with a handful of descriptors. Memory is the names of the directories on
// the way down and not yet visited.
class DirectoryWalk {
 public:
  DirectoryWalk(Path root, WalkOptions options);
  ~DirectoryWalk();
  DirectoryWalk(const DirectoryWalk&) = delete;
  DirectoryWalk& operator=(const DirectoryWalk&) = delete;

  // The next file, skipped name or failure; nothing at the end.
  std::optional<WalkItem> Next();

  // How many directories it holds open at most.
  static constexpr std::size_t kOpenDirectories = 16;

  // What the system part of the walk gives and takes.
  class Directory;
  struct Identity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const Identity&) const = default;
  };
  enum class EntryType : std::uint8_t { kFile, kDirectory, kOther };
  struct Entry {
    Path name;
    std::string order;  // the bytes that give its place
    EntryType type;
    std::string what;  // kOther: "a symbolic link", "a FIFO", ...
  };

 private:
  struct Frame;
  bool Enter(const Path& path, const Path& name);
  Directory* Reopen(std::size_t level);

  Path root_;
  WalkOptions options_;
  bool started_ = false;
  std::vector<Frame> frames_;
  std::vector<WalkItem> pending_;  // in the order they go out, reversed
};

}  // namespace vemra::tool
