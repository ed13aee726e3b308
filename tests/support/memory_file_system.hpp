#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/file_failure.hpp"
#include "platform/file_system.hpp"
#include "platform/shared_file.hpp"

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
    files_[path] = std::make_shared<Node>(Node{std::move(bytes), ++next_index_, clock_});
  }
  // Rewrites bytes of an existing file in place, as another program's
  // writer would: files open on it see the change. Stores through a mapping
  // (`mapped`) do not move its change time.
  void Overwrite(const Path& path, std::uint64_t offset, const Contents& bytes,
                 bool mapped = false) {
    if (!mapped) files_.at(path)->changed = clock_;
    Contents& contents = files_.at(path)->bytes;
    const auto at = static_cast<std::size_t>(offset);
    if (contents.size() < at + bytes.size()) contents.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), contents.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Whether another program holds the file open for writing, as far as the
  // file system can tell.
  void HoldForWriting(const Path& path, bool held) { files_.at(path)->held_for_writing = held; }
  // Called before every read of a source, with the offset it reads from.
  void OnSourceRead(std::function<void(std::uint64_t)> hook) { on_source_read_ = std::move(hook); }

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

  std::unique_ptr<File> OpenSource(const Path& path) override { return OpenSourceFile(path); }

  std::unique_ptr<TargetDirectory> OpenTarget(const Path& target) override {
    return std::make_unique<MemoryTarget>(*this, target);
  }

  // The clock, 0 until a test sets it: files then tell no change time.
  // Every file put or overwritten changes at the clock's time.
  void SetClock(std::int64_t now) { clock_ = now; }
  std::int64_t Now() override { return clock_; }
  // Called when a translation lets a busy writer get on; the clock has
  // moved on by the pause by then.
  void OnPause(std::function<void()> hook) { on_pause_ = std::move(hook); }
  void Pause(std::int64_t nanoseconds) override {
    ++pauses_;
    paused_ += nanoseconds;
    if (clock_ != 0) clock_ += nanoseconds;
    if (on_pause_) on_pause_();
  }
  int Pauses() const { return pauses_; }
  std::int64_t Paused() const { return paused_; }

 private:
  struct Node {
    Contents bytes;
    std::uint64_t index = 0;
    std::int64_t changed = 0;
    bool held_for_writing = false;
  };
  static FileIdentity Identity(const Node& node) { return {1, node.index}; }
  static Path ToPath(const std::string& text) { return Path(text.begin(), text.end()); }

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

    // A source keeps the size it had when it was opened, and tells the hook
    // of every read.
    void AsSource(std::function<void(std::uint64_t)> hook) {
      size_at_open_ = node_->bytes.size();
      changed_at_open_ = node_->changed;
      hook_ = std::move(hook);
    }

    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
      Usable("read");
      if (hook_) hook_(offset);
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
      return size_at_open_ ? *size_at_open_ : node_->bytes.size();
    }

    FileIdentity Identity() override { return MemoryFileSystem::Identity(*node_); }
    std::int64_t ChangeTime() override { return node_->changed; }
    std::int64_t ChangeTimeAtOpen() override { return changed_at_open_; }
    std::uint64_t SizeNow() override { return node_->bytes.size(); }
    bool HeldForWriting() override { return node_->held_for_writing; }

    void Close() override {
      Usable("close");
      closed_ = true;
      --*open_;
    }

    Node& node() { return *node_; }
    const Path& path() const { return path_; }
    bool closed() const { return closed_; }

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
    std::optional<std::uint64_t> size_at_open_;
    std::int64_t changed_at_open_ = 0;
    std::function<void(std::uint64_t)> hook_;
  };

  // A copy in place: it is gone once no name leads to its node any more.
  class MemoryPlacedCopy final : public PlacedCopy {
   public:
    MemoryPlacedCopy(MemoryFileSystem& owner, std::shared_ptr<Node> node, Path target)
        : owner_(owner), node_(std::move(node)), target_(std::move(target)) {}
    Removal Remove() override {
      owner_.touched_.insert(target_);
      bool named = false;
      for (const auto& [name, node] : owner_.files_) named = named || node == node_;
      if (!named) return Removal::kAlreadyGone;
      const auto found = owner_.files_.find(target_);
      if (found == owner_.files_.end()) ThrowCopyMoved(target_);
      if (found->second != node_) ThrowNotOurCopy(target_);
      owner_.files_.erase(found);
      return Removal::kDeleted;
    }

   private:
    MemoryFileSystem& owner_;
    std::shared_ptr<Node> node_;
    Path target_;
  };

  class MemoryStagedCopy final : public StagedCopy {
   public:
    MemoryStagedCopy(MemoryFileSystem& owner, std::shared_ptr<Node> node, Path staging, Path target,
                     std::shared_ptr<MemoryFile> source)
        : owner_(owner),
          node_(node),
          file_(node, staging, owner.open_, owner.read_chunk_),
          staging_(std::move(staging)),
          target_(std::move(target)),
          source_(std::move(source)) {}
    ~MemoryStagedCopy() override {
      const auto found = owner_.files_.find(staging_);
      if (found != owner_.files_.end() && found->second == node_) owner_.files_.erase(found);
    }
    MemoryStagedCopy(const MemoryStagedCopy&) = delete;
    MemoryStagedCopy& operator=(const MemoryStagedCopy&) = delete;

    File& Contents() override { return file_; }
    // A copy of a source takes the source's size: its room is taken at once,
    // as a disk would give it. A growing vector would hold up to three times
    // the copy while it reallocates, and a heap bound beyond the copy could
    // not tell that from the translator's.
    void TakeSourcePermissions() override {
      node_->bytes.reserve(static_cast<std::size_t>(Source().Size()));
    }

    void CopyFromSource(std::uint64_t from, std::uint64_t to) override {
      const MemoryFileSystem::Contents& bytes = Source().node().bytes;
      MemoryFileSystem::Contents& into = node_->bytes;
      const auto end = static_cast<std::size_t>(std::min<std::uint64_t>(to, bytes.size()));
      const auto begin = static_cast<std::size_t>(std::min<std::uint64_t>(from, end));
      if (into.size() < static_cast<std::size_t>(to)) into.resize(static_cast<std::size_t>(to));
      std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                bytes.begin() + static_cast<std::ptrdiff_t>(end),
                into.begin() + static_cast<std::ptrdiff_t>(begin));
    }

    std::unique_ptr<PlacedCopy> Place() override {
      file_.Close();
      owner_.files_.erase(staging_);
      owner_.files_[target_] = node_;
      owner_.touched_.insert(target_);
      source_.reset();
      return std::make_unique<MemoryPlacedCopy>(owner_, node_, target_);
    }

   private:
    MemoryFile& Source() {
      if (source_ == nullptr || source_->closed()) {
        ThrowNoSource(source_ ? source_->path() : Path(), staging_);
      }
      return *source_;
    }

    MemoryFileSystem& owner_;
    std::shared_ptr<Node> node_;
    MemoryFile file_;
    Path staging_;
    Path target_;
    std::shared_ptr<MemoryFile> source_;  // null when its directory opened none
  };

  class MemoryTarget final : public TargetDirectory {
   public:
    MemoryTarget(MemoryFileSystem& owner, Path target)
        : owner_(owner), target_(std::move(target)) {}
    NameInfo Look() override {
      const auto found = owner_.files_.find(target_);
      if (found == owner_.files_.end()) return {};
      const FileIdentity identity = Identity(*found->second);
      return {NameInfo::Kind::kRegular, "a regular file", identity, identity};
    }
    std::unique_ptr<File> OpenSource(const Path& path) override {
      source_ = owner_.OpenSourceFile(path);
      return std::make_unique<SharedFile>(source_);
    }
    std::unique_ptr<StagedCopy> Stage(Access /*access*/) override {
      const std::size_t slash = target_.find_last_of(VEMRA_PATH("/\\"));
      Path staging = (slash == Path::npos ? Path() : target_.substr(0, slash + 1)) +
                     VEMRA_PATH(".staging-") + ToPath(std::to_string(++owner_.next_staging_));
      auto node = std::make_shared<Node>(Node{{}, ++owner_.next_index_});
      owner_.files_[staging] = node;
      owner_.touched_.insert(staging);
      return std::make_unique<MemoryStagedCopy>(owner_, node, std::move(staging), target_, source_);
    }

   private:
    MemoryFileSystem& owner_;
    Path target_;
    std::shared_ptr<MemoryFile> source_;  // the one opened last, for the copies staged here
  };

  std::unique_ptr<MemoryFile> OpenSourceFile(const Path& path) {
    auto file =
        std::make_unique<MemoryFile>(Find(path, "open", " for reading"), path, open_, read_chunk_);
    file->AsSource(on_source_read_);
    return file;
  }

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
  std::function<void(std::uint64_t)> on_source_read_;
  std::int64_t clock_ = 0;
  std::function<void()> on_pause_;
  int pauses_ = 0;
  std::int64_t paused_ = 0;
};

}  // namespace vemra::test
