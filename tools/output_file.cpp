#include "tools/output_file.hpp"

#include <cstring>
#include <string>

#include "platform/file_system.hpp"
#include "platform/staging_name.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vemra::tool {
namespace {

#ifdef _WIN32
std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length != 0 ? std::string(text, length) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "system error " + std::to_string(error) : message;
}

[[noreturn]] void Fail(const char* verb, const Path& path, DWORD error) {
  throw FileError(std::string("cannot ") + verb + " " + DisplayPath(path) + ": " +
                  SystemMessage(error));
}

// The staged file: deleted again unless it was moved into place.
class Staged {
 public:
  explicit Staged(const Path& target) {
    for (int attempt = 0;; ++attempt) {
      path_ = StagingNameFor(target);
      handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) break;
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS || attempt == 16) Fail("create", path_, error);
    }
    // A name that Windows takes for a device gives no file on a disk.
    if (GetFileType(handle_) != FILE_TYPE_DISK) {
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
      throw FileError("cannot write " + DisplayPath(target) + ": it names a device, not a file");
    }
    created_ = true;
  }
  ~Staged() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (created_) DeleteFileW(path_.c_str());
  }
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;

  void Write(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      if (!WriteFile(handle_, bytes.data(), want, &put, nullptr)) {
        Fail("write", path_, GetLastError());
      }
      bytes = bytes.subspan(put);
    }
    if (!FlushFileBuffers(handle_)) Fail("write", path_, GetLastError());
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) Fail("close", path_, GetLastError());
  }

  void MoveTo(const Path& target) {
    if (!MoveFileExW(path_.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = GetLastError();
      throw FileError("cannot move " + DisplayPath(path_) + " to " + DisplayPath(target) + ": " +
                      SystemMessage(error));
    }
    created_ = false;
  }

 private:
  Path path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool created_ = false;
};

void RefuseWhatIsNotAFile(const Path& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    throw FileError("cannot write " + DisplayPath(target) + ": it is a directory");
  }
}
#else
[[noreturn]] void Fail(const char* verb, const Path& path, int error) {
  throw FileError(std::string("cannot ") + verb + " " + DisplayPath(path) + ": " +
                  std::strerror(error));
}

class Staged {
 public:
  explicit Staged(const Path& target) {
    for (int attempt = 0;; ++attempt) {
      path_ = StagingNameFor(target);
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ >= 0) break;
      if (errno != EEXIST || attempt == 16) Fail("create", path_, errno);
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) Fail("examine", path_, errno);
    identity_ = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  }
  ~Staged() {
    if (fd_ >= 0) ::close(fd_);
    // Deleted only while the name still leads to the file made here.
    struct stat info {};
    if (!placed_ && ::lstat(path_.c_str(), &info) == 0 &&
        FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)} == identity_) {
      ::unlink(path_.c_str());
    }
  }
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;

  void Write(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
      const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        Fail("write", path_, errno);
      }
      bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    if (::fsync(fd_) != 0) Fail("write", path_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("close", path_, errno);
  }

  void MoveTo(const Path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      const int error = errno;
      throw FileError("cannot move " + DisplayPath(path_) + " to " + DisplayPath(target) + ": " +
                      std::strerror(error));
    }
    placed_ = true;
  }

 private:
  Path path_;
  int fd_ = -1;
  FileIdentity identity_;
  bool placed_ = false;
};

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

void RefuseWhatIsNotAFile(const Path& target) {
  struct stat there {};
  if (::lstat(target.c_str(), &there) == 0 && !S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode)) {
    throw FileError("cannot write " + DisplayPath(target) + ": it is " + KindOf(there.st_mode) +
                    ", not a regular file");
  }
}
#endif

}  // namespace

void WriteNewFile(const Path& target, std::span<const std::byte> bytes) {
  if (target.empty()) throw FileError("cannot write \"\": no file name");
  RefuseWhatIsNotAFile(target);
  Staged staged(target);
  staged.Write(bytes);
  staged.MoveTo(target);
}

}  // namespace vemra::tool
