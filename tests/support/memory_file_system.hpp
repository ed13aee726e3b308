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
// each name (opened for writing, copied onto, deleted) and whether every file
// it opened was closed again.
namespace vemra::test {

class MemoryFileSystem final : public FileSystem {
 public:
  using Contents = std::vector<std::byte>;

  // Creates or replaces a file; the test's own set-up, not counted as a touch.
  void Put(const Path& path, Contents bytes) {
    files_[path] = std::make_shared<Node>(Node{std::move(bytes)});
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
  // Names that were opened for writing, copied onto or deleted.
  const std::set<Path>& Touched() const { return touched_; }

  // Each Read hands out at most this many bytes, to walk the reader's refills.
  void SetReadChunk(std::size_t bytes) { read_chunk_ = std::max<std::size_t>(bytes, 1); }

  std::unique_ptr<File> OpenForReading(const Path& path) override {
    return std::make_unique<MemoryFile>(Find(path, "open", " for reading"), path, false, open_,
                                        read_chunk_);
  }

  std::unique_ptr<File> OpenForWriting(const Path& path) override {
    touched_.insert(path);
    return std::make_unique<MemoryFile>(Find(path, "open", " for writing"), path, true, open_,
                                        read_chunk_);
  }

  void Copy(const Path& from, const Path& to) override {
    const std::shared_ptr<Node> source = Find(from, "open", " for copying");
    touched_.insert(to);
    auto target = files_.find(to);
    if (target == files_.end()) {
      files_[to] = std::make_shared<Node>(Node{source->bytes});
      return;
    }
    if (target->second == source) {
      throw FileError("cannot copy " + DisplayPath(from) + " to " + DisplayPath(to) +
                      ": both names lead to the same file");
    }
    // Into the existing file, as a copy over an existing name does on disk.
    target->second->bytes = source->bytes;
  }

  void Remove(const Path& path) override {
    touched_.insert(path);
    if (files_.erase(path) == 0) {
      throw FileError("cannot delete " + DisplayPath(path) + ": No such file or directory",
                      FileError::Reason::kNotFound);
    }
  }

  bool IsSameFile(const Path& first, const Path& second) override {
    const auto a = files_.find(first);
    const auto b = files_.find(second);
    return a != files_.end() && b != files_.end() && a->second == b->second;
  }

 private:
  struct Node {
    Contents bytes;
  };

  class MemoryFile final : public File {
   public:
    MemoryFile(std::shared_ptr<Node> node, Path path, bool writable, std::shared_ptr<int> open,
               std::size_t chunk)
        : node_(std::move(node)),
          path_(std::move(path)),
          writable_(writable),
          open_(std::move(open)),
          chunk_(chunk) {
      ++*open_;
    }
    ~MemoryFile() override {
      if (!closed_) --*open_;
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::size_t Read(std::span<std::byte> buffer) override {
      Usable("read");
      if (writable_) Fail("read", "Bad file descriptor");
      const Contents& bytes = node_->bytes;
      const std::size_t left = bytes.size() - std::min(position_, bytes.size());
      const std::size_t got = std::min({buffer.size(), left, chunk_});
      if (got != 0) std::memcpy(buffer.data(), bytes.data() + position_, got);
      position_ += got;
      return got;
    }

    void Write(std::span<const std::byte> bytes) override {
      Usable("write");
      if (!writable_) Fail("write", "Bad file descriptor");
      Contents& contents = node_->bytes;
      if (contents.size() < position_ + bytes.size()) contents.resize(position_ + bytes.size());
      if (!bytes.empty()) std::memcpy(contents.data() + position_, bytes.data(), bytes.size());
      position_ += bytes.size();
    }

    std::uint64_t Size() override {
      Usable("get the size of");
      return node_->bytes.size();
    }

    void Close() override {
      Usable("close");
      closed_ = true;
      --*open_;
    }

   private:
    void Usable(const char* verb) const {
      if (closed_) Fail(verb, "the file is already closed");
    }
    [[noreturn]] void Fail(const char* verb, const char* why) const {
      throw FileError(std::string("cannot ") + verb + " " + DisplayPath(path_) + ": " + why);
    }

    std::shared_ptr<Node> node_;
    Path path_;
    bool writable_;
    std::shared_ptr<int> open_;
    std::size_t chunk_;
    std::size_t position_ = 0;
    bool closed_ = false;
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
};

}  // namespace vemra::test
