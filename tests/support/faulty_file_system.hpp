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

// A translation opens its source, makes a new file under a fresh name,
// writes into it what it reads of the record, has the rest of the file copied
// into it, patches it and moves it onto the temporary name; KillTemp checks
// that the name still leads to the copy and deletes it.
enum class FileOp {
  kOpenSource,
  kSourceSize,
  kStage,
  kRead,
  kCopy,
  kCloseSource,
  kWrite,
  kCloseCopy,
  kPlace,
  kIdentify,
  kDelete,
};

inline const char* Name(FileOp op) {
  switch (op) {
    case FileOp::kOpenSource: return "open source";
    case FileOp::kSourceSize: return "size of source";
    case FileOp::kRead: return "read";
    case FileOp::kCloseSource: return "close source";
    case FileOp::kStage: return "create the copy under a unique name";
    case FileOp::kCopy: return "copy";
    case FileOp::kWrite: return "write";
    case FileOp::kCloseCopy: return "close copy";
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

  bool NameLeadsTo(const Path& name, File& file) override {
    return inner_.NameLeadsTo(name, static_cast<Faulty&>(file).inner());
  }

  void RefuseUnlessReplaceable(const Path& target) override {
    inner_.RefuseUnlessReplaceable(target);
  }

  std::unique_ptr<StagedCopy> CreateCopy(File& source, const Path& target) override {
    if (Hit(FileOp::kStage)) Fail("create the copy", target, ".staging");
    return std::make_unique<FaultyCopy>(
        *this, inner_.CreateCopy(static_cast<Faulty&>(source).inner(), target), target);
  }

  std::unique_ptr<StagedCopy> CreateNew(const Path& target) override {
    if (Hit(FileOp::kStage)) Fail("create the copy", target, ".staging");
    return std::make_unique<FaultyCopy>(*this, inner_.CreateNew(target), target);
  }

  void RemoveCopy(const PlacedCopy& copy) override {
    if (Hit(FileOp::kIdentify)) Fail("examine", copy.path);
    if (Hit(FileOp::kDelete)) Fail("delete", copy.path);
    inner_.RemoveCopy(copy);
  }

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
      if (!copy_ && owner_.Hit(FileOp::kRead)) owner_.Fail("read", path_);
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
    void Close() override {
      if (owner_.Hit(copy_ ? FileOp::kCloseCopy : FileOp::kCloseSource)) {
        owner_.Fail("close", path_);
      }
      inner_->Close();
    }

    File& inner() { return *inner_; }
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
    FaultyCopy(FaultyFileSystem& owner, std::unique_ptr<StagedCopy> inner, const Path& target)
        : owner_(owner),
          inner_(std::move(inner)),
          contents_(owner, std::make_unique<Borrowed>(inner_->Contents()), target, true) {}

    File& Contents() override { return contents_; }
    void CopyFrom(File& source, std::uint64_t offset) override {
      File& from = static_cast<Faulty&>(source).inner();
      if (owner_.Hit(FileOp::kCopy)) {
        if (owner_.fault_.part_way) {
          const std::uint64_t size = from.Size();
          std::vector<std::byte> half(static_cast<std::size_t>((size - offset) / 2));
          from.ReadAt(offset, half);
          inner_->Contents().WriteAt(offset, half);
        }
        owner_.Fail("copy", static_cast<Faulty&>(source).path(),
                    (" to " + DisplayPath(contents_.path())).c_str());
      }
      inner_->CopyFrom(from, offset);
    }
    PlacedCopy Place() override {
      if (owner_.Hit(FileOp::kCloseCopy)) owner_.Fail("close", contents_.path());
      if (owner_.Hit(FileOp::kPlace)) owner_.Fail("move the copy to", contents_.path());
      return inner_->Place();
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
  std::vector<FileOp> log_;
  std::map<FileOp, int> counts_;
};

}  // namespace vemra::test
