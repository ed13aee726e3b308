#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/directory_walk.hpp"

// The system's part of DirectoryWalk: opening a directory and listing it.
namespace vemra::tool::walk_system {

using Directory = DirectoryWalk::Directory;

struct Closer {
  void operator()(Directory* directory) const;
};
using Handle = std::unique_ptr<Directory, Closer>;

// Opens `name` in `parent`, or the path `name` (a link followed, as the user
// named it) when `parent` is null; a link in `parent` only when `follow`.
// Null on failure, with `failure` the system's reason; `link` is set when
// the name was a link that was not followed.
Handle Open(Directory* parent, const Path& name, bool follow, DirectoryWalk::Identity& identity,
            std::string& failure, bool& link);

// The entries of `directory`, but "." and ".."; a link taken for what it
// leads to when `follow`. `path` names it in failures, which are appended.
std::vector<DirectoryWalk::Entry> List(Directory& directory, bool follow, const Path& path,
                                       std::vector<std::string>& failures);

}  // namespace vemra::tool::walk_system
