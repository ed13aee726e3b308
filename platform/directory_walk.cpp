#include "platform/directory_walk.hpp"

#include <algorithm>
#include <utility>

#include "platform/directory_walk_system.hpp"

namespace vemra::tool {

struct DirectoryWalk::Frame {
  Path path;    // as the walk names it
  Path name;    // in the directory above
  Path prefix;  // for the names in it
  Identity identity;
  walk_system::Handle handle;  // null when closed for depth
  std::vector<Entry> entries;
  std::size_t next = 0;
};

DirectoryWalk::DirectoryWalk(Path root, WalkOptions options)
    : root_(std::move(root)), options_(options) {}

DirectoryWalk::~DirectoryWalk() = default;

namespace {

Path PrefixOf(const Path& path) {
#ifdef _WIN32
  return path.ends_with(L'\\') || path.ends_with(L'/') ? path : path + L'\\';
#else
  return path.ends_with('/') ? path : path + '/';
#endif
}

}  // namespace

std::optional<WalkItem> DirectoryWalk::Next() {
  for (;;) {
    if (!pending_.empty()) {
      WalkItem item = std::move(pending_.back());
      pending_.pop_back();
      return item;
    }
    if (!started_) {
      started_ = true;
      Enter(root_, root_);
      continue;
    }
    if (frames_.empty()) return std::nullopt;
    Frame& top = frames_.back();
    if (top.next == top.entries.size()) {
      frames_.pop_back();
      continue;
    }
    Entry& entry = top.entries[top.next++];
    Path path = top.prefix + entry.name;
    switch (entry.type) {
      case EntryType::kFile: return WalkItem{WalkItem::Kind::kFile, std::move(path), {}};
      case EntryType::kOther:
        return WalkItem{WalkItem::Kind::kSkipped, std::move(path), std::move(entry.what)};
      case EntryType::kDirectory: {
        const Path name = std::move(entry.name);
        Enter(path, name);
        break;
      }
    }
  }
}

// Opens the directory at `path` (`name` in the top frame's), lists it and
// makes it the top frame; what goes wrong is queued for Next.
bool DirectoryWalk::Enter(const Path& path, const Path& name) {
  Directory* parent = nullptr;
  if (!frames_.empty()) {
    parent = Reopen(frames_.size() - 1);
    if (parent == nullptr) return false;
  }
  Identity identity;
  std::string failure;
  bool link = false;
  walk_system::Handle handle =
      walk_system::Open(parent, name, options_.follow_links, identity, failure, link);
  if (!handle) {
    if (link) {
      // Swapped for a link since it was listed: not followed.
      pending_.push_back({WalkItem::Kind::kSkipped, path, "a symbolic link"});
    } else {
      pending_.push_back({WalkItem::Kind::kFailure, path,
                          "cannot read the directory " + DisplayPath(path) + ": " + failure});
    }
    return false;
  }
  for (const Frame& frame : frames_) {
    if (frame.identity == identity) {
      pending_.push_back({WalkItem::Kind::kFailure, path,
                          "a loop: " + DisplayPath(path) + " leads back to " +
                              DisplayPath(frame.path) + ", not walked again"});
      return false;
    }
  }
  std::vector<std::string> failures;
  std::vector<Entry> entries = walk_system::List(*handle, options_.follow_links, path, failures);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.order < b.order; });
  for (auto it = failures.rbegin(); it != failures.rend(); ++it) {
    pending_.push_back({WalkItem::Kind::kFailure, path, std::move(*it)});
  }
  // A directory with nothing below to open needs no handle.
  const bool opens_more = std::any_of(entries.begin(), entries.end(), [](const Entry& entry) {
    return entry.type == EntryType::kDirectory;
  });
  frames_.push_back(Frame{path, name, PrefixOf(path), identity,
                          opens_more ? std::move(handle) : walk_system::Handle(),
                          std::move(entries), 0});
  if (frames_.size() > kOpenDirectories)
    frames_[frames_.size() - 1 - kOpenDirectories].handle.reset();
  return true;
}

// The handle of the directory at `level`, opened again from the nearest one
// above it that is held (or from the root's path) when it was closed. Null
// when it cannot be, or is no longer the directory that was listed; the
// failure is then queued and the directory's entries are dropped.
DirectoryWalk::Directory* DirectoryWalk::Reopen(std::size_t level) {
  if (frames_[level].handle) return frames_[level].handle.get();
  std::size_t held = level;
  while (held > 0 && !frames_[held].handle) --held;
  for (std::size_t at = frames_[held].handle ? held + 1 : held; at <= level; ++at) {
    Frame& frame = frames_[at];
    Identity identity;
    std::string failure;
    bool link = false;
    Directory* parent = at == 0 ? nullptr : frames_[at - 1].handle.get();
    frame.handle = walk_system::Open(parent, at == 0 ? root_ : frame.name, options_.follow_links,
                                     identity, failure, link);
    if (frame.handle && !(identity == frame.identity)) {
      frame.handle.reset();
      failure = "it was replaced while it was walked";
    }
    if (!frame.handle) {
      failure = "cannot go on in the directory " + DisplayPath(frame.path) + ": " + failure;
      pending_.push_back({WalkItem::Kind::kFailure, frame.path, std::move(failure)});
      for (std::size_t below = at; below <= level; ++below) {
        frames_[below].entries.clear();
        frames_[below].next = 0;
      }
      return nullptr;
    }
  }
  // Only the innermost stay held.
  for (std::size_t at = held; at + kOpenDirectories <= level && at < frames_.size(); ++at) {
    frames_[at].handle.reset();
  }
  return frames_[level].handle.get();
}

}  // namespace vemra::tool
