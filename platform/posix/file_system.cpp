#include "platform/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/chunked_copy.hpp"
#include "platform/file_failure.hpp"
#include "platform/posix/errno_failure.hpp"
#include "platform/shared_file.hpp"
#include "platform/staging_name.hpp"

namespace vemra {

std::string DisplayPath(PathView path) { return path.empty() ? "\"\"" : std::string(path); }

namespace {

[[noreturn]] void Throw(const char* verb, PathView path, int error, const char* tail = "") {
  ThrowErrnoFailure(verb, path, error, tail);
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

std::int64_t ChangeTimeOf(const struct stat& info) {
  return std::int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec;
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
  std::int64_t ChangeTime() override { return ChangeTimeOf(file_.Stat()); }
  void Close() override { file_.Close(); }
  bool Closed() const { return file_.fd() < 0; }

  const Descriptor& descriptor() const { return file_; }

 private:
  Descriptor file_;
};

// A copy being written: a piece of zeros past its end is left a hole, which
// reads the same, so that the holes of a sparse source stay holes in its
// copy, also where the record covers them or where the source's volume
// reports no holes. Real data has a byte that is not zero near its start,
// so a dense file pays next to nothing for the look.
class PosixCopyFile final : public PosixFile {
 public:
  using PosixFile::PosixFile;

  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    if (bytes.empty() || !AllZero(bytes)) return PosixFile::WriteAt(offset, bytes);
    const std::uint64_t end = offset + bytes.size();
    const auto size = static_cast<std::uint64_t>(descriptor().Stat().st_size);
    if (offset < size) return PosixFile::WriteAt(offset, bytes);
    if (::ftruncate(descriptor().fd(), static_cast<off_t>(end)) != 0) {
      Throw("set the size of", descriptor().path(), errno);
    }
  }

 private:
  static bool AllZero(std::span<const std::byte> bytes) {
    return bytes.front() == std::byte{0} &&
           std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0;
  }
};

// A source: its size, kind and identity are those it had when it was opened.
class PosixSource final : public PosixFile {
 public:
  PosixSource(int fd, Path path) : PosixFile(fd, std::move(path)), info_(descriptor().Stat()) {}

  std::uint64_t Size() override { return static_cast<std::uint64_t>(info_.st_size); }
  FileIdentity Identity() override { return IdentityOf(info_); }
  std::int64_t ChangeTimeAtOpen() override { return ChangeTimeOf(info_); }
  std::uint64_t SizeNow() override { return PosixFile::Size(); }
  const struct stat& info() const { return info_; }

 private:
  struct stat info_;
};

// Opens the source `path`, which is `name` in `directory` (AT_FDCWD: the
// working directory). Without blocking: opening a FIFO would otherwise wait
// for a writer.
std::unique_ptr<PosixSource> OpenSourceIn(int directory, const Path& name, const Path& path) {
  const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Throw("open", path, errno, " for reading");
  auto file = std::make_unique<PosixSource>(fd, path);
  if (!S_ISREG(file->info().st_mode)) {
    throw FileError("cannot open " + DisplayPath(path) + " for reading: it is " +
                    KindOf(file->info().st_mode) + ", not a regular file");
  }
  return file;
}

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

// Calls `visit` with each name in `directory` until it answers true; false
// when none did or the directory cannot be listed.
template <class Visit>
bool AnyEntry(const Descriptor& directory, Visit&& visit) {
  const int fd = ::openat(directory.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* const listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return false;
  }
  bool found = false;
  while (const dirent* entry = ::readdir(listing)) {
    if ((found = visit(std::string_view(entry->d_name)))) break;
  }
  ::closedir(listing);
  return found;
}

// Whether `copy` is a file that was deleted while a FUSE driver (NTFS-3G)
// had it open, which the driver keeps until the last close under a hidden
// name of its own in the same directory, with a link count of 1: deleted
// all the same, and gone once we let go of it.
bool KeptByFuseAfterDeletion(const Descriptor& directory, const struct stat& copy) {
  return AnyEntry(directory, [&](std::string_view name) {
    // By the identity fstatat gives, which is what fstat gave: d_ino may
    // be another numbering on FUSE.
    struct stat info {};
    return name.starts_with(".fuse_hidden") &&
           ::fstatat(directory.fd(), std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           IdentityOf(info) == IdentityOf(copy);
  });
}

bool OnFuse(const Descriptor& directory) {
  constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;
  struct statfs volume {};
  return ::fstatfs(directory.fd(), &volume) == 0 && volume.f_type == kFuseMagic;
}

// Whether copy_file_range on this volume shares the source's blocks
// instead of writing (XFS, btrfs): blocks reserved beforehand would only
// be written over, or keep the copy from sharing them.
bool Clones(const Descriptor& directory) {
  constexpr decltype(statfs::f_type) kXfsMagic = 0x58465342;
  constexpr decltype(statfs::f_type) kBtrfsMagic = 0x9123683e;
  struct statfs volume {};
  return ::fstatfs(directory.fd(), &volume) == 0 &&
         (volume.f_type == kXfsMagic || volume.f_type == kBtrfsMagic);
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The name under which a volume that ignores case keeps the file that
// `leaf` leads to, where that is spelt otherwise (RUN.ctmp kept as
// run.ctmp); `leaf` itself everywhere else. A FUSE driver's library tells
// spellings apart: replacing or deleting one while the other is open slips
// past its care for open files, and exfat-fuse dies of it, taking the
// volume with it. Asked only on FUSE and only when something is at the name.
Path SpellingOnDisk(const Descriptor& directory, const Path& leaf) {
  struct stat there {};
  if (!OnFuse(directory) ||
      ::fstatat(directory.fd(), leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
    return leaf;
  }
  Path kept;
  bool exact = false;
  AnyEntry(directory, [&](std::string_view name) {
    if (name == leaf) {
      exact = true;  // a volume that tells case apart: the name is its own
      return true;
    }
    if (SameIgnoringAsciiCase(name, leaf)) kept = name;
    return false;
  });
  return exact || kept.empty() ? leaf : kept;
}

class PosixPlacedCopy final : public PlacedCopy {
 public:
  PosixPlacedCopy(SharedDirectory directory, Path leaf, std::unique_ptr<PosixFile> file)
      : directory_(std::move(directory)), leaf_(std::move(leaf)), file_(std::move(file)) {}

  Removal Remove() override {
    const Path name = Within(directory_, leaf_);
    struct stat copy {};
    if (::fstat(file_->descriptor().fd(), &copy) != 0) {
      // A FUSE driver that looks files up by name (fusefat) no longer
      // finds one that was deleted while we held it.
      if (errno == ENOENT) return Removal::kAlreadyGone;
      Throw("examine", file_->descriptor().path(), errno);
    }
    // Held open, the copy's inode cannot pass to a new file: without a
    // name it is gone for good, whatever has its old name now.
    if (copy.st_nlink == 0) return Removal::kAlreadyGone;
    struct stat there {};
    const bool named = ::fstatat(directory_->fd(), leaf_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (!named && errno != ENOENT) Throw("examine", name, errno);
    if (!named || IdentityOf(there) != IdentityOf(copy)) {
      if (KeptByFuseAfterDeletion(*directory_, copy)) return Removal::kAlreadyGone;
      if (!named) ThrowCopyMoved(name);
      ThrowNotOurCopy(name);
    }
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
  PosixStagedCopy(SharedDirectory directory, Path staging, Path target, Path leaf, int fd,
                  std::shared_ptr<PosixSource> source)
      : directory_(std::move(directory)),
        source_(std::move(source)),
        staging_(std::move(staging)),
        target_(std::move(target)),
        leaf_(std::move(leaf)),
        file_(std::make_unique<PosixCopyFile>(fd, Within(directory_, staging_))),
        made_(file_->descriptor().Stat()),
        identity_(IdentityOf(made_)) {}
  ~PosixStagedCopy() override {
    if (file_ != nullptr) UnlinkIfStill(*directory_, staging_, identity_);
  }
  PosixStagedCopy(const PosixStagedCopy&) = delete;
  PosixStagedCopy& operator=(const PosixStagedCopy&) = delete;

  File& Contents() override { return *file_; }

  void TakeSourcePermissions() override {
    const struct stat& from = Source().info();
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

  void Reserve(std::uint64_t size) override {
    // Below about a megabyte the call costs more than it saves.
    constexpr std::uint64_t kWorthIt = 1 << 20;
    if (source_ == nullptr || source_->Closed()) return;
    const struct stat& from = source_->info();
    const bool dense = from.st_blocks * 512 >= from.st_size;
    if (size < kWorthIt || !dense || Clones(*directory_)) return;
    // Beyond the end, which stays where it is: a source that ends early
    // leaves a copy of its own length. A volume that cannot reserve just
    // writes as it goes.
    ::fallocate(file_->descriptor().fd(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  }

  // Gives the copy the owner, group and permission bits of `replaced`, as
  // far as this user may. A user who may not give the owner becomes it, as
  // the writer of the new contents, with the owner's bits; a group that
  // cannot be given gets nothing.
  void TakeOwnershipOf(const struct stat& replaced) {
    const int fd = file_->descriptor().fd();
    mode_t mode = replaced.st_mode & 0777;
    const bool owner = made_.st_uid == replaced.st_uid;
    const bool group = made_.st_gid == replaced.st_gid;
    if (!owner || !group) {
      if (::fchown(fd, owner ? static_cast<uid_t>(-1) : replaced.st_uid,
                   group ? static_cast<gid_t>(-1) : replaced.st_gid) != 0) {
        if (errno != EPERM)
          Throw("give the owner of the file it replaces to", file_->descriptor().path(), errno);
        if (group || ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
          if (!group && errno != EPERM) {
            Throw("give the group of the file it replaces to", file_->descriptor().path(), errno);
          }
          if (!group) mode &= ~static_cast<mode_t>(S_IRWXG);
        }
      }
    }
    if (::fchmod(fd, mode) != 0) Throw("set the permissions of", file_->descriptor().path(), errno);
  }

  void CopyFromSource(std::uint64_t from, std::uint64_t to) override {
    PosixSource& in = Source();
    const int in_fd = in.descriptor().fd();
    // A source whose blocks cover the size it had when it was opened (as
    // good as every file) goes in one move, without asking where holes are.
    if (in.info().st_blocks * 512 >= in.info().st_size) {
      std::uint64_t reached = from;
      if (!CopyInKernel(in, *file_, reached, to)) CopyInChunks(in, *file_, reached, to);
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
      // Through the copy's own writes, which leave zeros as holes: a volume
      // that reports no holes (NTFS-3G) calls the whole file data.
      const std::uint64_t reached = CopyInChunks(in, *file_, begin, end);
      if (reached < end) return;  // the source is shorter now
      from = end;
    }
  }

  std::unique_ptr<PlacedCopy> Place() override {
    Path onto = SpellingOnDisk(*directory_, leaf_);
    if (::renameat(directory_->fd(), staging_.c_str(), directory_->fd(), onto.c_str()) != 0) {
      const int error = errno;
      ThrowFileFailure("move the copy", file_->descriptor().path(), std::strerror(error),
                       FileError::Reason::kOther, " to " + DisplayPath(target_));
    }
    source_.reset();
    return std::make_unique<PosixPlacedCopy>(directory_, std::move(onto), std::move(file_));
  }

 private:
  // The source its directory opened, while it is open.
  PosixSource& Source() {
    if (source_ == nullptr || source_->Closed()) {
      ThrowNoSource(source_ ? source_->descriptor().path() : Path(), file_->descriptor().path());
    }
    return *source_;
  }

  SharedDirectory directory_;
  std::shared_ptr<PosixSource> source_;  // null when its directory opened none
  Path staging_;
  Path target_;
  Path leaf_;  // the target's name in the directory
  std::unique_ptr<PosixCopyFile> file_;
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

  std::unique_ptr<File> OpenSource(const Path& path) override {
    const SplitPath split = Split(path);
    const bool beside = !split.leaf.empty() && split.directory == directory_->path();
    source_ = beside ? OpenSourceIn(directory_->fd(), split.leaf, path)
                     : OpenSourceIn(AT_FDCWD, path, path);
    return std::make_unique<SharedFile>(source_);
  }

  std::unique_ptr<StagedCopy> Stage(Access access) override {
    struct stat replaced {};
    const bool in_place =
        access == Access::kInPlace &&
        ::fstatat(directory_->fd(), leaf_.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(replaced.st_mode);
    for (int attempt = 1;; ++attempt) {
      Path staging = g_staging_namer();
      const int fd = ::openat(directory_->fd(), staging.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              access == Access::kOwnerOnly || in_place ? S_IRUSR | S_IWUSR : 0666);
      if (fd >= 0) {
        auto staged = std::make_unique<PosixStagedCopy>(directory_, std::move(staging), target_,
                                                        leaf_, fd, source_);
        if (in_place) staged->TakeOwnershipOf(replaced);
        return staged;
      }
      if (errno != EEXIST || attempt == kStagingAttempts) {
        Throw("create the copy", Within(directory_, staging), errno);
      }
    }
  }

 private:
  SharedDirectory directory_;
  Path target_;
  Path leaf_;                            // the target's name in the directory
  std::shared_ptr<PosixSource> source_;  // the one opened last, for the copies staged here
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenSource(const Path& path) override {
    return OpenSourceIn(AT_FDCWD, path, path);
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
