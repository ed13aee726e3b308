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
// one operation fail).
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

class File {
 public:
  // Closes the file if Close() was not called, ignoring any failure: a
  // failure path has already got its error to report.
  virtual ~File() = default;
  // Reads up to `buffer.size()` bytes at the current position; 0 at the end.
  virtual std::size_t Read(std::span<std::byte> buffer) = 0;
  // Writes all of `bytes` at the current position.
  virtual void Write(std::span<const std::byte> bytes) = 0;
  virtual std::uint64_t Size() = 0;
  virtual void Close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file for reading at its first byte.
  virtual std::unique_ptr<File> OpenForReading(const Path& path) = 0;
  // Opens an existing file for writing at its first byte, keeping its contents.
  virtual std::unique_ptr<File> OpenForWriting(const Path& path) = 0;
  // Copies the whole of `from` to `to`, replacing any file named `to`; the
  // copy can be written by its maker even when the source is read-only.
  virtual void Copy(const Path& from, const Path& to) = 0;
  // Deletes the file; FileError with Reason::kNotFound when there is none.
  virtual void Remove(const Path& path) = 0;
  // True when both names lead to one existing file, through whatever
  // spelling, link or case difference.
  virtual bool IsSameFile(const Path& first, const Path& second) = 0;
};

// The file system of the platform this was built for.
FileSystem& NativeFileSystem();

}  // namespace vemra
