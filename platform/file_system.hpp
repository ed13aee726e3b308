#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/path.hpp"

// The file operations a translation needs, behind one seam so that the
// platform's implementation can be swapped (Windows, or a test that makes any
// one operation fail). Everything here touches only what is ours: the source
// is only read, and only when it is a regular file; a copy is always a new
// file of ours that replaces a name, never a file written through a name; and
// a copy is deleted only while it is still the file we made.
namespace vemra {

// A failed file operation. The text names the operation and the path.
class FileError : public std::runtime_error {
 public:
  enum class Reason { kOther, kNotFound };

  explicit FileError(const std::string& message, Reason reason = Reason::kOther)
      : std::runtime_error(message), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

// Which file a name leads to, whatever the name: device and inode, or volume
// serial number and file index.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// An open file, addressed by offset so that no position is shared.
class File {
 public:
  // Closes the file if Close() was not called, ignoring any failure: a
  // failure path has already got its error to report.
  virtual ~File() = default;
  // Reads up to `buffer.size()` bytes from `offset`; fewer only at the end.
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) = 0;
  // Writes all of `bytes` at `offset`.
  virtual void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) = 0;
  virtual std::uint64_t Size() = 0;
  virtual FileIdentity Identity() = 0;
  virtual void Close() = 0;
};

// Where a copy ended up: its absolute path, so that a later change of the
// current directory does not change which file is meant, and its identity.
struct PlacedCopy {
  Path path;
  FileIdentity identity;
};

// A new file of ours under a fresh unique name beside its target name, which
// becomes the copy. Destroying it before Place() deletes it, so no failure
// leaves it behind.
class StagedCopy {
 public:
  virtual ~StagedCopy() = default;
  // The copy's contents, open for reading and writing.
  virtual File& Contents() = 0;
  // Copies the bytes of `source` from `offset` to its end into the copy at
  // the same offsets, in the kernel where the platform can.
  virtual void CopyFrom(File& source, std::uint64_t offset) = 0;
  // Closes the copy and moves it onto its target name, replacing whatever
  // name was there (a file, a link) without writing through it.
  virtual PlacedCopy Place() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing regular file for reading; anything else (a directory,
  // a FIFO, a device, a socket) is refused without waiting on it.
  virtual std::unique_ptr<File> OpenSource(const Path& path) = 0;
  // True when `name`, or the file a link at `name` leads to, is `file`.
  virtual bool NameLeadsTo(const Path& name, File& file) = 0;
  // Refuses a target name that holds anything but a regular file or a link
  // (a directory, a FIFO, a device), which a copy must not replace.
  virtual void RefuseUnlessReplaceable(const Path& target) = 0;
  // Creates an empty file of ours beside `target`, to become the copy of
  // `source`: readable by no more users than the source. Refuses what
  // RefuseUnlessReplaceable refuses.
  virtual std::unique_ptr<StagedCopy> CreateCopy(File& source, const Path& target) = 0;
  // The same for a file that copies nothing: it gets the permissions a new
  // file gets.
  virtual std::unique_ptr<StagedCopy> CreateNew(const Path& target) = 0;
  // Deletes the copy, only while its path still leads to it; FileError with
  // Reason::kNotFound when the path leads nowhere.
  virtual void RemoveCopy(const PlacedCopy& copy) = 0;
};

// The file system of the platform this was built for.
FileSystem& NativeFileSystem();

}  // namespace vemra
