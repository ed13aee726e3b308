#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/path.hpp"

// The file operations a translation needs, behind one seam so that the
// platform's implementation can be swapped (Windows, or a test that makes any
// one operation fail). Everything here touches only what is ours: the source
// is only read, and only when it is a regular file; a copy is always a new
// file of ours that replaces a name, never a file written through a name; and
// a copy is deleted only while its name still leads to the very file we made.
// Every step on the copy's name happens in one directory, opened once, so a
// directory exchanged meanwhile cannot send a later step somewhere else.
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
// serial number and 128-bit file ID.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t index_high = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What is at a name, looked up once without following it, and where it leads.
struct NameInfo {
  enum class Kind { kNothing, kRegular, kLink, kDirectory, kOther };
  Kind kind = Kind::kNothing;
  // For kDirectory and kOther, what it is: "a directory", "a FIFO", "a device".
  const char* what = "";
  FileIdentity itself;                // of the name itself (the link, when it is one)
  std::optional<FileIdentity> leads;  // of what it leads to, when it leads to a file
};

// Refuses a name that holds anything but nothing, a regular file or a link
// (a directory, a FIFO, a device), which a copy must not replace.
void RefuseUnlessReplaceable(const NameInfo& there, const Path& name);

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
  // The size when the file was opened (for a source) or now (for a copy).
  virtual std::uint64_t Size() = 0;
  virtual FileIdentity Identity() = 0;
  // When the file's contents or status last changed, read now, in
  // nanoseconds since 1970 by the system clock; 0 where that is not known.
  virtual std::int64_t ChangeTime() { return 0; }
  // For a source: its change time when it was opened, as ChangeTime() counts.
  virtual std::int64_t ChangeTimeAtOpen() { return ChangeTime(); }
  // For a source: its size now, where Size() keeps the one it had when opened.
  virtual std::uint64_t SizeNow() { return Size(); }
  // Whether some program (this one too) holds the file open for writing,
  // where the platform can tell that without keeping any writer out; false
  // where it cannot tell.
  virtual bool HeldForWriting() { return false; }
  virtual void Close() = 0;
};

// A copy in place at its name, held until it is removed: the directory it is
// in and the file itself stay open, so its identity cannot pass to a new file
// meanwhile. Destroying it lets go of both and leaves the copy on disk.
class PlacedCopy {
 public:
  enum class Removal { kDeleted, kAlreadyGone };
  virtual ~PlacedCopy() = default;
  // Deletes the copy's name while it still leads to the copy. kAlreadyGone,
  // deleting nothing, when the copy no longer exists anywhere (deleted, or
  // replaced by another file at its name and so gone). Throws FileError,
  // deleting nothing, when the copy still exists but not at its name.
  virtual Removal Remove() = 0;
};

// A new file of ours under a fresh short name in the directory of its target
// name, which becomes the copy. Destroying it before Place() deletes it, so
// no failure leaves it behind. Its source is the one its directory opened
// (TargetDirectory::OpenSource) before it was staged; the copy holds on to
// that source until it is placed or destroyed, so the order in which the
// caller lets go of the two does not matter. A source closed by its Close()
// is closed for the copy too. TakeSourcePermissions and CopyFromSource throw
// FileError, changing nothing, when the directory opened no source or the
// source is closed.
class StagedCopy {
 public:
  virtual ~StagedCopy() = default;
  // The copy's contents, open for reading and writing.
  virtual File& Contents() = 0;
  // Makes the copy readable by no more users than its source: its owner
  // group and permission bits (or its access control list), writable by its
  // maker.
  virtual void TakeSourcePermissions() = 0;
  // Gets ready to take the first `size` bytes of its source: reserves the
  // copy's blocks at once where that is cheaper than letting each write
  // find room (a large file that the volume will not clone and that has no
  // holes to keep). Changes nothing that can be read; does nothing without
  // an open source.
  virtual void Reserve(std::uint64_t /*size*/) {}
  // Copies the bytes of its source from `from` up to `to` into the copy at
  // the same offsets, in the kernel where the platform can, keeping holes.
  virtual void CopyFromSource(std::uint64_t from, std::uint64_t to) = 0;
  // Closes what is not needed and moves the copy onto its target name,
  // replacing whatever name was there (a file, a link) without writing
  // through it.
  virtual std::unique_ptr<PlacedCopy> Place() = 0;
};

// The directory of a target name, held open: every later step on that name
// happens in this very directory.
class TargetDirectory {
 public:
  virtual ~TargetDirectory() = default;
  // What is at the target name now.
  virtual NameInfo Look() = 0;
  // Opens the source of the copies staged here, as FileSystem::OpenSource
  // does, and in this very directory when it lies in it, so that the source
  // and its copy are in one directory even if a directory of the path is
  // exchanged meanwhile. Copies staged afterwards copy from the source
  // opened last. The caller's handle, the directory and those copies share
  // the source: Close() on the handle closes it for all of them, and
  // destroying the handle only lets go of it.
  virtual std::unique_ptr<File> OpenSource(const Path& path) = 0;
  // Who may use a staged file until TakeSourcePermissions: only its maker, for
  // a copy of a source; or whoever a new file in the directory admits; or,
  // for a new file that takes the place of a regular file at the target
  // name, the users that file admits: its owner, group and permission bits
  // (its access list on Windows) where this user may give them, and where
  // not, no more users than it admitted. Set-user-ID and set-group-ID bits
  // are not handed on to the new contents.
  enum class Access { kOwnerOnly, kNewFile, kInPlace };
  // Creates an empty file of ours in the directory, exclusively, under a
  // short name of its own, the copy of the source opened here if any.
  virtual std::unique_ptr<StagedCopy> Stage(Access access) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing regular file for reading; anything else (a directory,
  // a FIFO, a device, a socket) is refused without waiting on it. Its size is
  // taken once, now. A source to copy is opened by the directory of its
  // copy instead (TargetDirectory::OpenSource); this is for one that is only
  // read, or whose copy has no directory.
  virtual std::unique_ptr<File> OpenSource(const Path& path) = 0;
  // Opens the directory that holds `target`. A name the platform takes for a
  // device is refused first, before anything is opened.
  virtual std::unique_ptr<TargetDirectory> OpenTarget(const Path& target) = 0;
  // What is at `target` now, for a caller that will create nothing there:
  // what OpenTarget(target)->Look() answers, which is what a platform
  // without a cheaper way does.
  virtual NameInfo LookAt(const Path& target) { return OpenTarget(target)->Look(); }
  // The system clock now, in nanoseconds since 1970, as ChangeTime() counts.
  virtual std::int64_t Now() = 0;
  // Lets a writer that is busy on a file get on for a while.
  virtual void Pause(std::int64_t nanoseconds) = 0;
};

// The file system of the platform this was built for.
FileSystem& NativeFileSystem();

}  // namespace vemra
