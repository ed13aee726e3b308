#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/directory_walk_system.hpp"

namespace vemra::tool {

class DirectoryWalk::Directory {
 public:
  explicit Directory(int descriptor) : fd(descriptor) {}
  ~Directory() { ::close(fd); }
  int fd;
};

namespace walk_system {
namespace {

std::string Failure(const Path& directory, int error) {
  return "cannot read the directory " + DisplayPath(directory) + ": " + std::strerror(error);
}

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

void Closer::operator()(Directory* directory) const { delete directory; }

Handle Open(Directory* parent, const Path& name, bool follow, DirectoryWalk::Identity& identity,
            std::string& failure, bool& link) {
  const int flags =
      O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow || parent == nullptr ? 0 : O_NOFOLLOW);
  const int fd =
      parent == nullptr ? ::open(name.c_str(), flags) : ::openat(parent->fd, name.c_str(), flags);
  if (fd < 0) {
    const int error = errno;
    link = parent != nullptr && !follow && (error == ELOOP || error == ENOTDIR);
    failure = std::strerror(error);
    return nullptr;
  }
  Handle handle(new Directory(fd));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    failure = std::strerror(errno);
    return nullptr;
  }
  identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return handle;
}

std::vector<DirectoryWalk::Entry> List(Directory& directory, bool follow, const Path& path,
                                       std::vector<std::string>& failures) {
  std::vector<DirectoryWalk::Entry> entries;
  // The stream takes a descriptor of its own: the directory's stays open
  // for the directories below it.
  const int fd = ::fcntl(directory.fd, F_DUPFD_CLOEXEC, 0);
  DIR* stream = fd < 0 ? nullptr : ::fdopendir(fd);
  if (stream == nullptr) {
    failures.push_back(Failure(path, errno));
    if (fd >= 0) ::close(fd);
    return entries;
  }
  ::rewinddir(stream);
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(directory.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      failures.push_back(Failure(path, errno));
      errno = 0;
      continue;
    }
    if (follow && S_ISLNK(info.st_mode)) {
      struct stat target {};
      if (::fstatat(directory.fd, name.c_str(), &target, 0) != 0) {
        entries.push_back(
            {name, name, DirectoryWalk::EntryType::kOther,
             std::string("a symbolic link that leads nowhere (") + std::strerror(errno) + ")"});
        errno = 0;
        continue;
      }
      info = target;
    }
    const auto type = S_ISDIR(info.st_mode)   ? DirectoryWalk::EntryType::kDirectory
                      : S_ISREG(info.st_mode) ? DirectoryWalk::EntryType::kFile
                                              : DirectoryWalk::EntryType::kOther;
    entries.push_back(
        {name, name, type, type == DirectoryWalk::EntryType::kOther ? KindOf(info.st_mode) : ""});
    errno = 0;
  }
  if (errno != 0) failures.push_back(Failure(path, errno));
  ::closedir(stream);
  return entries;
}

}  // namespace walk_system

bool IsDirectory(const Path& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace vemra::tool
