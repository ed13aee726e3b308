#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.hpp"

namespace vemra {

std::string DisplayPath(PathView path) { return path.empty() ? "\"\"" : std::string(path); }

namespace {

// "cannot <verb> <path><tail>: <system message>"
[[noreturn]] void Throw(const char* verb, const Path& path, int error, const char* tail = "") {
  throw FileError(
      std::string("cannot ") + verb + " " + DisplayPath(path) + tail + ": " + std::strerror(error),
      error == ENOENT ? FileError::Reason::kNotFound : FileError::Reason::kOther);
}

class Descriptor {
 public:
  Descriptor(int fd, Path path) : fd_(fd), path_(std::move(path)) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;

  int fd() const { return fd_; }
  const Path& path() const { return path_; }

  std::uint64_t Size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) Throw("get the size of", path_, errno);
    return static_cast<std::uint64_t>(info.st_size);
  }

  void Close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Throw("close", path_, errno);
  }

 private:
  int fd_;
  Path path_;
};

Descriptor Open(const Path& path, int flags, const char* verb, const char* tail) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) Throw(verb, path, errno, tail);
  return Descriptor(fd, path);
}

class PosixFile final : public File {
 public:
  explicit PosixFile(Descriptor descriptor) : file_(std::move(descriptor)) {}

  std::size_t Read(std::span<std::byte> buffer) override {
    for (;;) {
      const ssize_t got = ::read(file_.fd(), buffer.data(), buffer.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) Throw("read", file_.path(), errno);
    }
  }

  void Write(std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      const ssize_t put = ::write(file_.fd(), bytes.data(), bytes.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        Throw("write", file_.path(), errno);
      }
      bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
  }

  std::uint64_t Size() override { return file_.Size(); }
  void Close() override { file_.Close(); }

 private:
  Descriptor file_;
};

// Whole-file copy in the kernel, as cp does: copy_file_range, or sendfile
// where the two files cannot share it (another file system, an old kernel).
void CopyContents(const Descriptor& from, const Descriptor& to) {
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  bool kernel_range = true;
  for (;;) {
    ssize_t moved = 0;
    if (kernel_range) {
      moved = ::copy_file_range(from.fd(), nullptr, to.fd(), nullptr, kChunk, 0);
      if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                        errno == EOPNOTSUPP || errno == EBADF)) {
        kernel_range = false;
        continue;
      }
    } else {
      moved = ::sendfile(to.fd(), from.fd(), nullptr, kChunk);
    }
    if (moved == 0) return;
    if (moved < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      throw FileError("cannot copy " + DisplayPath(from.path()) + " to " + DisplayPath(to.path()) +
                      ": " + std::strerror(error));
    }
  }
}

bool SameFile(const Descriptor& first, const Descriptor& second) {
  struct stat a {};
  struct stat b {};
  if (::fstat(first.fd(), &a) != 0) Throw("examine", first.path(), errno);
  if (::fstat(second.fd(), &b) != 0) Throw("examine", second.path(), errno);
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenForReading(const Path& path) override {
    return std::make_unique<PosixFile>(Open(path, O_RDONLY, "open", " for reading"));
  }

  std::unique_ptr<File> OpenForWriting(const Path& path) override {
    return std::make_unique<PosixFile>(Open(path, O_WRONLY, "open", " for writing"));
  }

  void Copy(const Path& from, const Path& to) override {
    Descriptor source = Open(from, O_RDONLY, "open", " for copying");
    // A new file with the default permissions, never the source's: a read-only
    // source must still give a copy that the translation can write.
    Descriptor target = Open(to, O_WRONLY | O_CREAT, "create the copy", "");
    // Truncate only once it is known not to be the source under another name.
    if (SameFile(source, target)) {
      throw FileError("cannot copy " + DisplayPath(from) + " to " + DisplayPath(to) +
                      ": both names lead to the same file");
    }
    // Only a file that has contents: ext4 takes a truncation to 0 as a file
    // being replaced and writes all of the new contents out at close, which
    // costs a large copy a good part of its time again.
    if (target.Size() != 0 && ::ftruncate(target.fd(), 0) != 0) Throw("truncate", to, errno);
    CopyContents(source, target);
    target.Close();
    source.Close();
  }

  void Remove(const Path& path) override {
    if (::unlink(path.c_str()) != 0) Throw("delete", path, errno);
  }

  bool IsSameFile(const Path& first, const Path& second) override {
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
};

}  // namespace

FileSystem& NativeFileSystem() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace vemra
