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

// A translation opens its source for reading and its copy for writing, so the
// operations of a file are named after its role.
enum class FileOp {
  kOpenSource,
  kSourceSize,
  kRead,
  kCloseSource,
  kCopy,
  kOpenCopy,
  kCopySize,
  kWrite,
  kCloseCopy,
  kDelete,
};

inline const char* Name(FileOp op) {
  switch (op) {
    case FileOp::kOpenSource: return "open source";
    case FileOp::kSourceSize: return "size of source";
    case FileOp::kRead: return "read";
    case FileOp::kCloseSource: return "close source";
    case FileOp::kCopy: return "copy";
    case FileOp::kOpenCopy: return "open copy";
    case FileOp::kCopySize: return "size of copy";
    case FileOp::kWrite: return "write";
    case FileOp::kCloseCopy: return "close copy";
    case FileOp::kDelete: return "delete";
  }
  return "?";
}

inline constexpr const char* kInjected = "injected fault";

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(MemoryFileSystem& inner) : inner_(inner) {}

  // The `nth` (from 1) operation of kind `op` fails. Part-way, a copy leaves
  // the first half of the source at the target and a write puts the first
  // half of its bytes, as a full disk would.
  void FailAt(FileOp op, int nth, bool part_way = false) { fault_ = {op, nth, part_way}; }
  bool Fired() const { return fired_; }
  const std::vector<FileOp>& Log() const { return log_; }

  std::unique_ptr<File> OpenForReading(const Path& path) override {
    if (Hit(FileOp::kOpenSource)) Fail("open", path, " for reading");
    return std::make_unique<Faulty>(*this, inner_.OpenForReading(path), path, false);
  }

  std::unique_ptr<File> OpenForWriting(const Path& path) override {
    if (Hit(FileOp::kOpenCopy)) Fail("open", path, " for writing");
    return std::make_unique<Faulty>(*this, inner_.OpenForWriting(path), path, true);
  }

  void Copy(const Path& from, const Path& to) override {
    if (Hit(FileOp::kCopy)) {
      if (fault_.part_way && inner_.Exists(from)) {
        const MemoryFileSystem::Contents& all = inner_.Get(from);
        inner_.Put(to, {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2)});
      }
      Fail("copy", from, (" to " + DisplayPath(to)).c_str());
    }
    inner_.Copy(from, to);
  }

  void Remove(const Path& path) override {
    if (Hit(FileOp::kDelete)) Fail("delete", path);
    inner_.Remove(path);
  }

  bool IsSameFile(const Path& first, const Path& second) override {
    return inner_.IsSameFile(first, second);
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

    std::size_t Read(std::span<std::byte> buffer) override {
      if (owner_.Hit(FileOp::kRead)) owner_.Fail("read", path_);
      return inner_->Read(buffer);
    }
    void Write(std::span<const std::byte> bytes) override {
      if (owner_.Hit(FileOp::kWrite)) {
        if (owner_.fault_.part_way) inner_->Write(bytes.first(bytes.size() / 2));
        owner_.Fail("write", path_);
      }
      inner_->Write(bytes);
    }
    std::uint64_t Size() override {
      if (owner_.Hit(copy_ ? FileOp::kCopySize : FileOp::kSourceSize)) {
        owner_.Fail("get the size of", path_);
      }
      return inner_->Size();
    }
    void Close() override {
      // A failed close still gives the file back, as close(2) does.
      if (owner_.Hit(copy_ ? FileOp::kCloseCopy : FileOp::kCloseSource)) {
        inner_.reset();
        owner_.Fail("close", path_);
      }
      inner_->Close();
    }

   private:
    FaultyFileSystem& owner_;
    std::unique_ptr<File> inner_;
    Path path_;
    bool copy_;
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
