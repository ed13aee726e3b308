#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.hpp"

// A file system in memory behind the translator's seam: private to one test
// or fuzz input, fast, and able to say afterwards what a translation did to
// each name (created, replaced, deleted) and whether every file it opened was
// closed again.
namespace vemra::test {

class MemoryFileSystem final : public FileSystem {
 public:
  using Contents = std::vector<std::byte>;

  // Creates or replaces a file; the test's own set-up, not counted as a touch.
  void Put(const Path& path, Contents bytes) {
    files_[path] = std::make_shared<Node>(Node{std::move(bytes), ++next_index_});
  }
  // Makes `alias` a second name of the existing file `existing`.
  void Link(const Path& existing, const Path& alias) { files_[alias] = files_.at(existing); }

  bool Exists(const Path& path) const { return files_.count(path) != 0; }
  const Contents& Get(const Path& path) const { return files_.at(path)->bytes; }
  std::vector<Path> Names() const {
    std::vector<Path> names;
    for (const auto& [name, node] : files_) names.push_back(name);
    return names;
  }

  // Files opened and not yet closed or destroyed.
  int OpenFiles() const { return *open_; }
  // Names that were created, replaced or deleted.
  const std::set<Path>& Touched() const { return touched_; }

  // Each read hands out at most this many bytes, to walk the reader's refills.
  void SetReadChunk(std::size_t bytes) { read_chunk_ = std::max<std::size_t>(bytes, 1); }

  std::unique_ptr<File> OpenSource(const Path& path) override {
    return std::make_unique<MemoryFile>(Find(path, "open", " for reading"), path, open_,
                                        read_chunk_);
  }

  bool NameLeadsTo(const Path& name, File& file) override {
    const auto found = files_.find(name);
    return found != files_.end() && Identity(*found->second) == file.Identity();
  }

  void RefuseUnlessReplaceable(const Path& /*target*/) override {}

  // The copy's room is taken at once, as a disk would give it: a growing
  // vector would hold up to three times the copy while it reallocates, and
  // a heap bound beyond the copy could not tell that from the translator's.
  std::unique_ptr<StagedCopy> CreateCopy(File& source, const Path& target) override {
    return Stage(target, source.Size());
  }

  std::unique_ptr<StagedCopy> CreateNew(const Path& target) override { return Stage(target, 0); }

  void RemoveCopy(const PlacedCopy& copy) override {
    touched_.insert(copy.path);
    const auto found = files_.find(copy.path);
    if (found == files_.end()) {
      throw FileError("cannot delete " + DisplayPath(copy.path) + ": No such file or directory",
                      FileError::Reason::kNotFound);
    }
    if (Identity(*found->second) != copy.identity) {
      throw FileError("cannot delete " + DisplayPath(copy.path) +
                      ": the name now leads to another file, not the copy this translator "
                      "made; nothing was deleted");
    }
    files_.erase(found);
  }

 private:
  struct Node {
    Contents bytes;
    std::uint64_t index = 0;
  };
  static FileIdentity Identity(const Node& node) { return {1, node.index}; }
  static Path ToPath(const std::string& text) { return Path(text.begin(), text.end()); }
  // A new file of ours beside `target`, with room for `room` bytes.
  std::unique_ptr<StagedCopy> Stage(const Path& target, std::uint64_t room) {
    Path staging = target + VEMRA_PATH(".staging-") + ToPath(std::to_string(++next_staging_));
    auto node = std::make_shared<Node>(Node{{}, ++next_index_});
    node->bytes.reserve(static_cast<std::size_t>(room));
    files_[staging] = node;
    touched_.insert(staging);
    return std::make_unique<MemoryStagedCopy>(*this, node, std::move(staging), target);
  }

  class MemoryFile final : public File {
   public:
    MemoryFile(std::shared_ptr<Node> node, Path path, std::shared_ptr<int> open, std::size_t chunk)
        : node_(std::move(node)), path_(std::move(path)), open_(std::move(open)), chunk_(chunk) {
      ++*open_;
    }
    ~MemoryFile() override {
      if (!closed_) --*open_;
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
      Usable("read");
      const Contents& bytes = node_->bytes;
      const std::size_t at =
          static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes.size()));
      const std::size_t got = std::min({buffer.size(), bytes.size() - at, chunk_});
      if (got != 0) std::memcpy(buffer.data(), bytes.data() + at, got);
      return got;
    }

    void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
      Usable("write");
      Contents& contents = node_->bytes;
      const auto at = static_cast<std::size_t>(offset);
      if (contents.size() < at + bytes.size()) contents.resize(at + bytes.size());
      if (!bytes.empty()) std::memcpy(contents.data() + at, bytes.data(), bytes.size());
    }

    std::uint64_t Size() override {
      Usable("get the size of");
      return node_->bytes.size();
    }

    FileIdentity Identity() override { return MemoryFileSystem::Identity(*node_); }

    void Close() override {
      Usable("close");
      closed_ = true;
      --*open_;
    }

    Node& node() { return *node_; }

   private:
    void Usable(const char* verb) const {
      if (closed_) Fail(verb, "the file is already closed");
    }
    [[noreturn]] void Fail(const char* verb, const char* why) const {
      throw FileError(std::string("cannot ") + verb + " " + DisplayPath(path_) + ": " + why);
    }

    std::shared_ptr<Node> node_;
    Path path_;
    std::shared_ptr<int> open_;
    std::size_t chunk_;
    bool closed_ = false;
  };

  class MemoryStagedCopy final : public StagedCopy {
   public:
    MemoryStagedCopy(MemoryFileSystem& owner, std::shared_ptr<Node> node, Path staging, Path target)
        : owner_(owner),
          node_(node),
          file_(node, staging, owner.open_, owner.read_chunk_),
          staging_(std::move(staging)),
          target_(std::move(target)) {}
    ~MemoryStagedCopy() override {
      const auto found = owner_.files_.find(staging_);
      if (found != owner_.files_.end() && found->second == node_) owner_.files_.erase(found);
    }
    MemoryStagedCopy(const MemoryStagedCopy&) = delete;
    MemoryStagedCopy& operator=(const MemoryStagedCopy&) = delete;

    File& Contents() override { return file_; }

    void CopyFrom(File& source, std::uint64_t offset) override {
      const MemoryFileSystem::Contents& from = static_cast<MemoryFile&>(source).node().bytes;
      MemoryFileSystem::Contents& to = node_->bytes;
      const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, from.size()));
      if (to.size() < from.size()) to.resize(from.size());
      std::copy(from.begin() + static_cast<std::ptrdiff_t>(at), from.end(),
                to.begin() + static_cast<std::ptrdiff_t>(at));
    }

    PlacedCopy Place() override {
      file_.Close();
      owner_.files_.erase(staging_);
      owner_.files_[target_] = node_;
      owner_.touched_.insert(target_);
      return {target_, MemoryFileSystem::Identity(*node_)};
    }

   private:
    MemoryFileSystem& owner_;
    std::shared_ptr<Node> node_;
    MemoryFile file_;
    Path staging_;
    Path target_;
  };

  std::shared_ptr<Node> Find(const Path& path, const char* verb, const char* tail) const {
    const auto found = files_.find(path);
    if (found == files_.end()) {
      throw FileError(std::string("cannot ") + verb + " " + DisplayPath(path) + tail +
                          ": No such file or directory",
                      FileError::Reason::kNotFound);
    }
    return found->second;
  }

  std::map<Path, std::shared_ptr<Node>> files_;
  std::set<Path> touched_;
  std::shared_ptr<int> open_ = std::make_shared<int>(0);
  std::size_t read_chunk_ = static_cast<std::size_t>(-1);
  std::uint64_t next_index_ = 0;
  std::uint64_t next_staging_ = 0;
};

}  // namespace vemra::test
