/*
 * Collects the paths of the regular files in a directory tree, depth first. WalkDirectory opens
 * the top and Walk calls itself for each subdirectory, all levels appending to the same `files`
 * and `report`. A directory that cannot be opened is noted in the report, and the walk goes on
 * with the rest.
 */
#include "platform/directory_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vemra::tool {
namespace {

struct Entry {
  std::string name;
  bool directory = false;
};

std::string Failure(const Path& directory, int error) {
  return "cannot read the directory " + DisplayPath(directory) + ": " + std::strerror(error);
}

// Reads the directory open at `fd`, which it takes over.
void Walk(int fd, const Path& directory, std::vector<Path>& files, WalkReport& report) {
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    report.failures.push_back(Failure(directory, errno));
    ::close(fd);
    return;
  }
  std::vector<Entry> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      report.failures.push_back(Failure(directory, errno));
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      entries.push_back({name, true});
    } else if (S_ISREG(info.st_mode)) {
      entries.push_back({name, false});
    } else {
      ++report.skipped;
    }
    errno = 0;
  }
  if (errno != 0) report.failures.push_back(Failure(directory, errno));
  // readdir promises no order, so sorting makes the result repeatable. It goes by bytes: "B" comes
  // before "a".
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // The root stays "/", giving "/etc" and not "//etc"; "logs" becomes "logs/".
  const Path prefix = directory.ends_with('/') ? directory : directory + '/';
  for (const Entry& entry : entries) {
    const Path path = prefix + entry.name;
    if (!entry.directory) {
      files.push_back(path);
      continue;
    }
    // Opened by its name within the directory still held open, not by `path`, so renaming a parent
    // meanwhile cannot lead the walk elsewhere. The stream must therefore stay open until the loop
    // ends.
    const int child = ::openat(::dirfd(stream), entry.name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      // Swapped for a link since it was looked at: not followed.
      if (errno == ELOOP || errno == ENOTDIR) {
        ++report.skipped;
      } else {
        report.failures.push_back(Failure(path, errno));
      }
      continue;
    }
    Walk(child, path, files, report);
  }
  ::closedir(stream);
}

}  // namespace

bool IsDirectory(const Path& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void WalkDirectory(const Path& directory, std::vector<Path>& files, WalkReport& report) {
  // No O_NOFOLLOW here: the top may be a link to a directory, unlike those below it.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    report.failures.push_back(Failure(directory, errno));
    return;
  }
  Walk(fd, directory, files, report);
}

}  // namespace vemra::tool
