#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/chunked_copy.hpp"
#include "platform/file_failure.hpp"
#include "platform/file_system.hpp"
#include "platform/staging_name.hpp"

namespace vemra {

std::string DisplayPath(PathView path) { return path.empty() ? "\"\"" : std::string(path); }

namespace {

// "cannot <verb> <path><tail>: <system message>"
[[noreturn]] void Throw(const char* verb, PathView path, int error, const char* tail = "") {
  ThrowFileFailure(verb, path, std::strerror(error),
                   error == ENOENT ? FileError::Reason::kNotFound : FileError::Reason::kOther,
                   tail);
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
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), 0};
}

// A path cut at its last '/': the directory that holds the name, and the name.
struct SplitPath {
  Path directory;
  Path leaf;
};

SplitPath Split(const Path& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == Path::npos) return {".", path};
  return {slash == 0 ? Path("/") : path.substr(0, slash), path.substr(slash + 1)};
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
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) Throw("close", path_, errno);
  }

 private:
  int fd_;
  Path path_;
};

class PosixFile : public File {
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
  std::int64_t ChangeTime() override {
    const struct stat info = file_.Stat();
    return std::int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec;
  }
  void Close() override { file_.Close(); }

  const Descriptor& descriptor() const { return file_; }

 private:
  Descriptor file_;
};

// A source: its size, kind and identity are those it had when it was opened.
class PosixSource final : public PosixFile {
 public:
  PosixSource(int fd, Path path) : PosixFile(fd, std::move(path)), info_(descriptor().Stat()) {}

  std::uint64_t Size() override { return static_cast<std::uint64_t>(info_.st_size); }
  FileIdentity Identity() override { return IdentityOf(info_); }
  const struct stat& info() const { return info_; }

 private:
  struct stat info_;
};

using SharedDirectory = std::shared_ptr<const Descriptor>;

// `name` in `directory`, for texts: the path the caller gave for a target.
Path Within(const SharedDirectory& directory, const Path& leaf) {
  const Path& dir = directory->path();
  return dir == "." ? leaf : dir == "/" ? "/" + leaf : dir + "/" + leaf;
}

// Deletes `leaf` in `directory` only while it is still the file `identity`.
void UnlinkIfStill(const Descriptor& directory, const Path& leaf, FileIdentity identity) {
  struct stat info {};
  if (::fstatat(directory.fd(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      IdentityOf(info) == identity) {
    ::unlinkat(directory.fd(), leaf.c_str(), 0);
  }
}

// Moves bytes [from, to) of `from_fd` to the same offsets of `to_fd` in the
// kernel: copy_file_range, or sendfile where the two files cannot share it
// (another file system, an old kernel). Returns false when neither is
// offered here and nothing was moved; stops early where the source ends.
bool CopyInKernel(const PosixFile& source, const PosixFile& copy, std::uint64_t& from,
                  std::uint64_t to) {
  const int in_fd = source.descriptor().fd();
  const int out_fd = copy.descriptor().fd();
  bool ranges = true;
  while (from < to) {
    auto in = static_cast<off_t>(from);
    auto out = static_cast<off_t>(from);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, 1u << 30));
    ssize_t moved = 0;
    if (ranges) {
      moved = ::copy_file_range(in_fd, &in, out_fd, &out, want, 0);
      if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                        errno == EOPNOTSUPP || errno == EBADF)) {
        ranges = false;
        continue;
      }
    } else {
      // sendfile writes at the target's position.
      if (::lseek(out_fd, out, SEEK_SET) < 0) Throw("seek in", copy.descriptor().path(), errno);
      moved = ::sendfile(out_fd, in_fd, &in, want);
      if (moved < 0 && (errno == EINVAL || errno == ENOSYS)) return false;
    }
    if (moved == 0) return true;
    if (moved < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ThrowFileFailure("copy", source.descriptor().path(), std::strerror(error),
                       FileError::Reason::kOther, " to " + DisplayPath(copy.descriptor().path()));
    }
    from += static_cast<std::uint64_t>(moved);
  }
  return true;
}

class PosixPlacedCopy final : public PlacedCopy {
 public:
  PosixPlacedCopy(SharedDirectory directory, Path leaf, std::unique_ptr<PosixFile> file)
      : directory_(std::move(directory)), leaf_(std::move(leaf)), file_(std::move(file)) {}

  Removal Remove() override {
    const Path name = Within(directory_, leaf_);
    const struct stat copy = file_->descriptor().Stat();
    // Held open, the copy's inode cannot pass to a new file: without a
    // name it is gone for good, whatever has its old name now.
    if (copy.st_nlink == 0) return Removal::kAlreadyGone;
    struct stat there {};
    if (::fstatat(directory_->fd(), leaf_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) ThrowCopyMoved(name);
      Throw("examine", name, errno);
    }
    if (IdentityOf(there) != IdentityOf(copy)) ThrowNotOurCopy(name);
    if (::unlinkat(directory_->fd(), leaf_.c_str(), 0) != 0) Throw("delete", name, errno);
    return Removal::kDeleted;
  }

 private:
  SharedDirectory directory_;
  Path leaf_;
  std::unique_ptr<PosixFile> file_;
};

class PosixStagedCopy final : public StagedCopy {
 public:
  PosixStagedCopy(SharedDirectory directory, Path staging, Path target, Path leaf, int fd)
      : directory_(std::move(directory)),
        staging_(std::move(staging)),
        target_(std::move(target)),
        leaf_(std::move(leaf)),
        file_(std::make_unique<PosixFile>(fd, Within(directory_, staging_))),
        made_(file_->descriptor().Stat()),
        identity_(IdentityOf(made_)) {}
  ~PosixStagedCopy() override {
    if (file_ != nullptr) UnlinkIfStill(*directory_, staging_, identity_);
  }
  PosixStagedCopy(const PosixStagedCopy&) = delete;
  PosixStagedCopy& operator=(const PosixStagedCopy&) = delete;

  File& Contents() override { return *file_; }

  void TakePermissionsOf(File& source) override {
    const struct stat& from = static_cast<PosixSource&>(source).info();
    const int fd = file_->descriptor().fd();
    // No more readable than the source, and writable by its maker even when
    // the source is read-only. The group must be the source's, or the
    // group's bits would admit other users; where the group cannot be
    // given, the group gets nothing.
    mode_t mode = (from.st_mode & 0777) | S_IWUSR;
    if (made_.st_gid != from.st_gid && ::fchown(fd, static_cast<uid_t>(-1), from.st_gid) != 0) {
      if (errno != EPERM) Throw("give the source's group to", file_->descriptor().path(), errno);
      mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    if ((made_.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) {
      Throw("set the permissions of", file_->descriptor().path(), errno);
    }
  }

  void CopyFrom(File& source, std::uint64_t from, std::uint64_t to) override {
    const auto& in = static_cast<PosixSource&>(source);
    const int in_fd = in.descriptor().fd();
    // A source whose blocks cover the size it had when it was opened (as
    // good as every file) goes in one move, without asking where holes are.
    if (in.info().st_blocks * 512 >= in.info().st_size) {
      std::uint64_t reached = from;
      if (!CopyInKernel(in, *file_, reached, to)) CopyInChunks(source, *file_, reached, to);
      return;
    }
    // The data of the source up to the size it had when it was opened; the
    // holes of a sparse source stay holes, as cp keeps them.
    while (from < to) {
      const off_t data = ::lseek(in_fd, static_cast<off_t>(from), SEEK_DATA);
      if ((data < 0 && errno == ENXIO) || (data >= 0 && static_cast<std::uint64_t>(data) >= to)) {
        // A hole up to the end (data past it was written since the source
        // was opened) has no data to copy, only a length.
        if (::ftruncate(file_->descriptor().fd(), static_cast<off_t>(to)) != 0) {
          Throw("set the size of", file_->descriptor().path(), errno);
        }
        return;
      }
      std::uint64_t begin = from;
      std::uint64_t end = to;
      if (data >= 0) {
        begin = std::min(static_cast<std::uint64_t>(data), to);
        const off_t hole = ::lseek(in_fd, data, SEEK_HOLE);
        if (hole >= 0) end = std::min(static_cast<std::uint64_t>(hole), to);
      }
      std::uint64_t reached = begin;
      if (!CopyInKernel(in, *file_, reached, end)) {
        reached = CopyInChunks(source, *file_, reached, end);
      }
      if (reached < end) return;  // the source is shorter now
      from = end;
    }
  }

  std::unique_ptr<PlacedCopy> Place() override {
    if (::renameat(directory_->fd(), staging_.c_str(), directory_->fd(), leaf_.c_str()) != 0) {
      const int error = errno;
      ThrowFileFailure("move the copy", file_->descriptor().path(), std::strerror(error),
                       FileError::Reason::kOther, " to " + DisplayPath(target_));
    }
    return std::make_unique<PosixPlacedCopy>(directory_, leaf_, std::move(file_));
  }

 private:
  SharedDirectory directory_;
  Path staging_;
  Path target_;
  Path leaf_;  // the target's name in the directory
  std::unique_ptr<PosixFile> file_;
  struct stat made_;  // the file as it was created
  FileIdentity identity_;
};

// What is at `name` in the directory `directory` (AT_FDCWD: the working
// directory); `target` names it in failure texts.
NameInfo LookIn(int directory, const Path& name, const Path& target) {
  struct stat info {};
  if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    Throw("examine", target, errno);
  }
  NameInfo there;
  there.itself = IdentityOf(info);
  there.what = KindOf(info.st_mode);
  if (S_ISREG(info.st_mode)) {
    there.kind = NameInfo::Kind::kRegular;
    there.leads = there.itself;
  } else if (S_ISLNK(info.st_mode)) {
    there.kind = NameInfo::Kind::kLink;
    if (::fstatat(directory, name.c_str(), &info, 0) == 0) there.leads = IdentityOf(info);
  } else {
    there.kind = S_ISDIR(info.st_mode) ? NameInfo::Kind::kDirectory : NameInfo::Kind::kOther;
  }
  return there;
}

class PosixTargetDirectory final : public TargetDirectory {
 public:
  PosixTargetDirectory(SharedDirectory directory, Path target)
      : directory_(std::move(directory)), target_(std::move(target)), leaf_(Split(target_).leaf) {}

  NameInfo Look() override { return LookIn(directory_->fd(), leaf_, target_); }

  std::unique_ptr<StagedCopy> Stage(Access access) override {
    for (int attempt = 1;; ++attempt) {
      Path staging = g_staging_namer();
      const int fd = ::openat(directory_->fd(), staging.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              access == Access::kOwnerOnly ? S_IRUSR | S_IWUSR : 0666);
      if (fd >= 0) {
        return std::make_unique<PosixStagedCopy>(directory_, std::move(staging), target_, leaf_,
                                                 fd);
      }
      if (errno != EEXIST || attempt == kStagingAttempts) {
        Throw("create the copy", Within(directory_, staging), errno);
      }
    }
  }

  const SharedDirectory& directory() const { return directory_; }

 private:
  SharedDirectory directory_;
  Path target_;
  Path leaf_;  // the target's name in the directory
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenSource(const Path& path, TargetDirectory* near) override {
    // Without blocking: opening a FIFO would otherwise wait for a writer.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // In the held directory when the source lies in it, so that the source
    // and its copy are in one directory even if a directory of the path is
    // exchanged meanwhile.
    const SplitPath split = Split(path);
    const auto* held = static_cast<PosixTargetDirectory*>(near);
    const bool beside =
        held != nullptr && !split.leaf.empty() && split.directory == held->directory()->path();
    const int fd = beside ? ::openat(held->directory()->fd(), split.leaf.c_str(), kFlags)
                          : ::open(path.c_str(), kFlags);
    if (fd < 0) Throw("open", path, errno, " for reading");
    auto file = std::make_unique<PosixSource>(fd, path);
    if (!S_ISREG(file->info().st_mode)) {
      throw FileError("cannot open " + DisplayPath(path) + " for reading: it is " +
                      KindOf(file->info().st_mode) + ", not a regular file");
    }
    return file;
  }

  std::unique_ptr<TargetDirectory> OpenTarget(const Path& target) override {
    const SplitPath split = Split(target);
    // Only a handle on the directory: no permission to list it is needed.
    const int fd = ::open(split.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Throw("open the directory of", target, errno);
    return std::make_unique<PosixTargetDirectory>(
        std::make_shared<const Descriptor>(fd, split.directory), target);
  }

  NameInfo LookAt(const Path& target) override {
    // By its whole name, without a handle on its directory: two system calls
    // fewer for each file that is only checked. A name too long for one
    // call goes through its directory, as a translation's does.
    if (target.size() >= PATH_MAX || Split(target).leaf.empty()) {
      return FileSystem::LookAt(target);
    }
    return LookIn(AT_FDCWD, target, target);
  }

  std::int64_t Now() override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  }

  void Pause(std::int64_t nanoseconds) override {
    timespec wait{static_cast<time_t>(nanoseconds / 1'000'000'000),
                  static_cast<long>(nanoseconds % 1'000'000'000)};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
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
