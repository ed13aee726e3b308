#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/memory_file_system.hpp"

// Wraps a MemoryFileSystem and makes the k-th operation of one kind fail, so
// that every step of a translation can be made to fail in turn. It also logs
// every operation it is asked for, so a test can list what a clean run does.
namespace vemra::test {

// A translation opens the directory of the temporary name and its source,
// looks at what is at the temporary name, makes a new file under a fresh
// name, gives it the source's permissions, writes into it what it reads of
// the record, has the rest of the file copied into it, reads the record's
// bytes once more, patches the copy and moves it onto the temporary name;
// KillTemp checks that the name still leads to the copy and deletes it.
enum class FileOp {
  kOpenTarget,
  kOpenSource,
  kSourceSize,
  kLook,
  kStage,
  kPermissions,
  kRead,
  kCopy,
  kRecheck,
  kCloseSource,
  kWrite,
  kPlace,
  kIdentify,
  kDelete,
};

inline const char* Name(FileOp op) {
  switch (op) {
    case FileOp::kOpenTarget: return "open the temporary name's directory";
    case FileOp::kLook: return "look at the temporary name";
    case FileOp::kPermissions: return "give the copy the source's group and permissions";
    case FileOp::kRecheck: return "read the record's bytes again";
    case FileOp::kOpenSource: return "open source";
    case FileOp::kSourceSize: return "size of source";
    case FileOp::kRead: return "read";
    case FileOp::kCloseSource: return "close source";
    case FileOp::kStage: return "create the copy under a unique name";
    case FileOp::kCopy: return "copy";
    case FileOp::kWrite: return "write";
    case FileOp::kPlace: return "move the copy onto its name";
    case FileOp::kIdentify: return "check the copy's identity";
    case FileOp::kDelete: return "delete";
  }
  return "?";
}

inline constexpr const char* kInjected = "injected fault";

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(MemoryFileSystem& inner) : inner_(inner) {}

  // The `nth` (from 1) operation of kind `op` fails. Part-way, a copy puts
  // the first half of what it had to copy and a write the first half of its
  // bytes, as a full disk would.
  void FailAt(FileOp op, int nth, bool part_way = false) { fault_ = {op, nth, part_way}; }
  bool Fired() const { return fired_; }
  const std::vector<FileOp>& Log() const { return log_; }

  std::unique_ptr<File> OpenSource(const Path& path) override {
    if (Hit(FileOp::kOpenSource)) Fail("open", path, " for reading");
    return std::make_unique<Faulty>(*this, inner_.OpenSource(path), path, false);
  }

  std::unique_ptr<TargetDirectory> OpenTarget(const Path& target) override {
    if (Hit(FileOp::kOpenTarget)) Fail("open the directory of", target);
    return std::make_unique<FaultyTarget>(*this, inner_.OpenTarget(target), target);
  }

  std::int64_t Now() override { return inner_.Now(); }
  void Pause(std::int64_t nanoseconds) override { inner_.Pause(nanoseconds); }

 private:
  struct Fault {
    FileOp op = FileOp::kOpenSource;
    int nth = 0;  // 0: nothing fails
    bool part_way = false;
  };

  class Faulty final : public File {
   public:
    Faulty(FaultyFileSystem& owner, std::unique_ptr<File> inner, Path path, bool copy)
        : owner_(owner), inner_(std::move(inner)), path_(std::move(path)), copy_(copy) {}

    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
      if (!copy_ && owner_.Hit(owner_.copied_ ? FileOp::kRecheck : FileOp::kRead)) {
        owner_.Fail("read", path_);
      }
      return inner_->ReadAt(offset, buffer);
    }
    void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
      if (owner_.Hit(FileOp::kWrite)) {
        if (owner_.fault_.part_way) inner_->WriteAt(offset, bytes.first(bytes.size() / 2));
        owner_.Fail("write", path_);
      }
      inner_->WriteAt(offset, bytes);
    }
    std::uint64_t Size() override {
      if (!copy_ && owner_.Hit(FileOp::kSourceSize)) owner_.Fail("get the size of", path_);
      return inner_->Size();
    }
    FileIdentity Identity() override { return inner_->Identity(); }
    std::int64_t ChangeTime() override { return inner_->ChangeTime(); }
    std::int64_t ChangeTimeAtOpen() override { return inner_->ChangeTimeAtOpen(); }
    std::uint64_t SizeNow() override { return inner_->SizeNow(); }
    bool HeldForWriting() override { return inner_->HeldForWriting(); }
    void Close() override {
      if (!copy_ && owner_.Hit(FileOp::kCloseSource)) owner_.Fail("close", path_);
      inner_->Close();
    }

    const Path& path() const { return path_; }

   private:
    FaultyFileSystem& owner_;
    std::unique_ptr<File> inner_;
    Path path_;
    bool copy_;
  };

  // The staged copy's contents go through Faulty; its close comes with Place.
  class FaultyCopy final : public StagedCopy {
   public:
    // `source`: the path of the source its directory opened.
    FaultyCopy(FaultyFileSystem& owner, std::unique_ptr<StagedCopy> inner, const Path& target,
               Path source)
        : owner_(owner),
          inner_(std::move(inner)),
          contents_(owner, std::make_unique<Borrowed>(inner_->Contents()), target, true),
          source_(std::move(source)) {}

    File& Contents() override { return contents_; }
    void TakeSourcePermissions() override {
      if (owner_.Hit(FileOp::kPermissions)) {
        owner_.Fail("give the source's group to", contents_.path());
      }
      inner_->TakeSourcePermissions();
    }
    // Never fails: a volume that cannot reserve writes as it goes.
    void Reserve(std::uint64_t size) override { inner_->Reserve(size); }
    void CopyFromSource(std::uint64_t from, std::uint64_t to) override {
      owner_.copied_ = true;
      if (owner_.Hit(FileOp::kCopy)) {
        if (owner_.fault_.part_way) inner_->CopyFromSource(from, from + (to - from) / 2);
        owner_.Fail("copy", source_, (" to " + DisplayPath(contents_.path())).c_str());
      }
      inner_->CopyFromSource(from, to);
    }
    std::unique_ptr<PlacedCopy> Place() override {
      if (owner_.Hit(FileOp::kPlace)) owner_.Fail("move the copy to", contents_.path());
      return std::make_unique<FaultyPlaced>(owner_, inner_->Place(), contents_.path());
    }

   private:
    // The staged copy owns its file; Faulty only borrows it.
    class Borrowed final : public File {
     public:
      explicit Borrowed(File& file) : file_(file) {}
      std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
        return file_.ReadAt(offset, buffer);
      }
      void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
        file_.WriteAt(offset, bytes);
      }
      std::uint64_t Size() override { return file_.Size(); }
      FileIdentity Identity() override { return file_.Identity(); }
      void Close() override { file_.Close(); }

     private:
      File& file_;
    };

    FaultyFileSystem& owner_;
    std::unique_ptr<StagedCopy> inner_;
    Faulty contents_;
    Path source_;
  };

  class FaultyPlaced final : public PlacedCopy {
   public:
    FaultyPlaced(FaultyFileSystem& owner, std::unique_ptr<PlacedCopy> inner, Path path)
        : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}
    Removal Remove() override {
      if (owner_.Hit(FileOp::kIdentify)) owner_.Fail("examine", path_);
      if (owner_.Hit(FileOp::kDelete)) owner_.Fail("delete", path_);
      return inner_->Remove();
    }

   private:
    FaultyFileSystem& owner_;
    std::unique_ptr<PlacedCopy> inner_;
    Path path_;
  };

  class FaultyTarget final : public TargetDirectory {
   public:
    FaultyTarget(FaultyFileSystem& owner, std::unique_ptr<TargetDirectory> inner, Path target)
        : owner_(owner), inner_(std::move(inner)), target_(std::move(target)) {}
    NameInfo Look() override {
      if (owner_.Hit(FileOp::kLook)) owner_.Fail("examine", target_);
      return inner_->Look();
    }
    std::unique_ptr<File> OpenSource(const Path& path) override {
      if (owner_.Hit(FileOp::kOpenSource)) owner_.Fail("open", path, " for reading");
      std::unique_ptr<File> source = inner_->OpenSource(path);
      source_ = path;
      return std::make_unique<Faulty>(owner_, std::move(source), path, false);
    }
    std::unique_ptr<StagedCopy> Stage(Access access) override {
      if (owner_.Hit(FileOp::kStage)) owner_.Fail("create the copy", target_, ".staging");
      return std::make_unique<FaultyCopy>(owner_, inner_->Stage(access), target_, source_);
    }

   private:
    FaultyFileSystem& owner_;
    std::unique_ptr<TargetDirectory> inner_;
    Path target_;
    Path source_;  // the path of the source opened last
  };

  bool Hit(FileOp op) {
    log_.push_back(op);
    const int seen = ++counts_[op];
    if (fault_.nth != 0 && fault_.op == op && fault_.nth == seen) {
      fired_ = true;
      return true;
    }
    return false;
  }

  [[noreturn]] static void Fail(const char* verb, const Path& path, const char* tail = "") {
    throw FileError(std::string("cannot ") + verb + " " + DisplayPath(path) + tail + ": " +
                    kInjected);
  }

  MemoryFileSystem& inner_;
  Fault fault_;
  bool fired_ = false;
  bool copied_ = false;  // reads of the source after the copy are the second look
  std::vector<FileOp> log_;
  std::map<FileOp, int> counts_;
};

}  // namespace vemra::test
