#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/staging_name.hpp"

namespace vemra {

std::string DisplayPath(PathView path) { return path.empty() ? "\"\"" : std::string(path); }

namespace {

// "cannot <verb> <path><tail>: <system message>"
[[noreturn]] void Throw(const char* verb, const Path& path, int error, const char* tail = "") {
  throw FileError(
      std::string("cannot ") + verb + " " + DisplayPath(path) + tail + ": " + std::strerror(error),
      error == ENOENT ? FileError::Reason::kNotFound : FileError::Reason::kOther);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

class Descriptor {
 public:
  Descriptor(int fd, Path path) : fd_(fd), path_(std::move(path)) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int fd() const { return fd_; }
  const Path& path() const { return path_; }

  struct stat Stat() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) Throw("examine", path_, errno);
    return info;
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

class PosixFile final : public File {
 public:
  PosixFile(int fd, Path path) : file_(fd, std::move(path)) {}

  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
    std::size_t total = 0;
    while (total < buffer.size()) {
      const ssize_t got = ::pread(file_.fd(), buffer.data() + total, buffer.size() - total,
                                  static_cast<off_t>(offset + total));
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        Throw("read", file_.path(), errno);
      }
      total += static_cast<std::size_t>(got);
    }
    return total;
  }

  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      const ssize_t put =
          ::pwrite(file_.fd(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (put < 0) {
        if (errno == EINTR) continue;
        Throw("write", file_.path(), errno);
      }
      bytes = bytes.subspan(static_cast<std::size_t>(put));
      offset += static_cast<std::uint64_t>(put);
    }
  }

  std::uint64_t Size() override { return static_cast<std::uint64_t>(file_.Stat().st_size); }
  FileIdentity Identity() override { return IdentityOf(file_.Stat()); }
  void Close() override { file_.Close(); }

  const Descriptor& descriptor() const { return file_; }

 private:
  Descriptor file_;
};

// Whole-file copy in the kernel, as cp does: copy_file_range, or sendfile
// where the two files cannot share it (another file system, an old kernel),
// or plain reads and writes where neither is offered.
void CopyContents(const Descriptor& from, const Descriptor& to, off_t offset) {
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  enum class Way { kRange, kSendfile, kReadWrite } way = Way::kRange;
  off_t in = offset;
  off_t out = offset;
  std::vector<std::byte> buffer;
  for (;;) {
    ssize_t moved = 0;
    if (way == Way::kRange) {
      moved = ::copy_file_range(from.fd(), &in, to.fd(), &out, kChunk, 0);
      if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                        errno == EOPNOTSUPP || errno == EBADF)) {
        way = Way::kSendfile;
        if (::lseek(to.fd(), out, SEEK_SET) < 0) Throw("seek in", to.path(), errno);
        continue;
      }
    } else if (way == Way::kSendfile) {
      // sendfile writes at the target's position, which stands at `out`.
      moved = ::sendfile(to.fd(), from.fd(), &in, kChunk);
      if (moved < 0 && (errno == EINVAL || errno == ENOSYS)) {
        way = Way::kReadWrite;
        continue;
      }
      if (moved > 0) out += moved;
    } else {
      buffer.resize(1 << 20);
      moved = ::pread(from.fd(), buffer.data(), buffer.size(), in);
      if (moved > 0) {
        for (ssize_t done = 0; done < moved;) {
          const ssize_t put = ::pwrite(to.fd(), buffer.data() + done,
                                       static_cast<std::size_t>(moved - done), out + done);
          if (put < 0 && errno == EINTR) continue;
          if (put < 0) Throw("write", to.path(), errno);
          done += put;
        }
        in += moved;
        out += moved;
      }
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

// Deletes `path` only while it is still the file `identity`.
void UnlinkIfStill(const Path& path, FileIdentity identity) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && IdentityOf(info) == identity) ::unlink(path.c_str());
}

Path Absolute(const Path& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) Throw("find the current directory for", path, errno);
    buffer.resize(buffer.size() * 2);
  }
  Path absolute(buffer.data());
  if (absolute.back() != '/') absolute += '/';
  return absolute + path;
}

class PosixStagedCopy final : public StagedCopy {
 public:
  PosixStagedCopy(int fd, Path staging, Path target)
      : file_(fd, staging), staging_(std::move(staging)), target_(std::move(target)) {
    identity_ = file_.Identity();
  }
  ~PosixStagedCopy() override {
    if (!placed_) UnlinkIfStill(staging_, identity_);
  }
  PosixStagedCopy(const PosixStagedCopy&) = delete;
  PosixStagedCopy& operator=(const PosixStagedCopy&) = delete;

  File& Contents() override { return file_; }

  void CopyFrom(File& source, std::uint64_t offset) override {
    CopyContents(static_cast<PosixFile&>(source).descriptor(), file_.descriptor(),
                 static_cast<off_t>(offset));
  }

  PlacedCopy Place() override {
    // Absolute now: the current directory may change before KillTemp.
    PlacedCopy placed{Absolute(target_), identity_};
    file_.Close();
    if (::rename(staging_.c_str(), target_.c_str()) != 0) {
      const int error = errno;
      throw FileError("cannot move the copy " + DisplayPath(staging_) + " to " +
                      DisplayPath(target_) + ": " + std::strerror(error));
    }
    placed_ = true;
    return placed;
  }

 private:
  PosixFile file_;
  Path staging_;
  Path target_;
  FileIdentity identity_;
  bool placed_ = false;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenSource(const Path& path) override {
    // Without blocking: opening a FIFO would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) Throw("open", path, errno, " for reading");
    auto file = std::make_unique<PosixFile>(fd, path);
    const struct stat info = file->descriptor().Stat();
    if (!S_ISREG(info.st_mode)) {
      throw FileError("cannot open " + DisplayPath(path) + " for reading: it is " +
                      KindOf(info.st_mode) + ", not a regular file");
    }
    return file;
  }

  bool NameLeadsTo(const Path& name, File& file) override {
    const FileIdentity identity = file.Identity();
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0 && IdentityOf(info) == identity) return true;
    return ::stat(name.c_str(), &info) == 0 && IdentityOf(info) == identity;
  }

  void RefuseUnlessReplaceable(const Path& target) override {
    // A link at the target name is replaced, never followed; anything else
    // that is not a regular file is left alone.
    struct stat there {};
    if (::lstat(target.c_str(), &there) == 0 && !S_ISREG(there.st_mode) &&
        !S_ISLNK(there.st_mode)) {
      throw FileError("cannot make the copy " + DisplayPath(target) + ": it is " +
                      KindOf(there.st_mode) + ", not a regular file");
    }
  }

  std::unique_ptr<StagedCopy> CreateCopy(File& source, const Path& target) override {
    const auto& from = static_cast<PosixFile&>(source).descriptor();
    // No more readable than the source, and writable by its maker even when
    // the source is read-only.
    return Stage(target, (from.Stat().st_mode & 0777) | S_IWUSR);
  }

  // What the process's umask leaves of read and write for everyone.
  std::unique_ptr<StagedCopy> CreateNew(const Path& target) override {
    return Stage(target, std::nullopt);
  }

 private:
  std::unique_ptr<StagedCopy> Stage(const Path& target, std::optional<mode_t> mode) {
    RefuseUnlessReplaceable(target);
    for (int attempt = 0;; ++attempt) {
      Path staging = StagingNameFor(target);
      const int fd = ::open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            mode ? S_IRUSR | S_IWUSR : 0666);
      if (fd < 0) {
        if (errno == EEXIST && attempt < 16) continue;
        Throw("create the copy", staging, errno);
      }
      auto copy = std::make_unique<PosixStagedCopy>(fd, staging, target);
      if (mode && ::fchmod(fd, *mode) != 0) Throw("set the permissions of", staging, errno);
      return copy;
    }
  }

 public:
  void RemoveCopy(const PlacedCopy& copy) override {
    struct stat info {};
    if (::lstat(copy.path.c_str(), &info) != 0) Throw("delete", copy.path, errno);
    if (!S_ISREG(info.st_mode) || IdentityOf(info) != copy.identity) {
      throw FileError("cannot delete " + DisplayPath(copy.path) +
                      ": the name now leads to another file, not the copy this translator "
                      "made; nothing was deleted");
    }
    if (::unlink(copy.path.c_str()) != 0) Throw("delete", copy.path, errno);
  }
};

}  // namespace

namespace {
// At namespace scope, not a function-local static: it holds no state and is
// made when the module loads, so no thread that first used it keeps run-time
// state for it after the module is unloaded.
PosixFileSystem native_file_system;
}  // namespace

FileSystem& NativeFileSystem() { return native_file_system; }

}  // namespace vemra
