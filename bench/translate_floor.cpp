// The yardstick of a small `vemra translate`: the system calls a translation
// of a file whose record fills its first 64 KiB makes, in a static program
// that does nothing else. It opens the file's folder and the file, looks at
// the copy's name, creates the copy exclusively under a name of its own,
// reads the file twice (the second read as a translation's look at the
// record again), writes the copy, moves it onto the file's name with the
// suffix .ctmp and prints that name.
//   translate_floor FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kChunk = 64 * 1024;
char chunk[kChunk];
char again[kChunk];

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "translate_floor: cannot %s %s: %s\n", what, path, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: translate_floor FILE\n");
    return 2;
  }
  const char* file = argv[1];
  const char* slash = std::strrchr(file, '/');
  const char* name = slash == nullptr ? file : slash + 1;
  const int folder_length = static_cast<int>(name - file);
  char folder[PATH_MAX];
  char copy[PATH_MAX];
  char path[PATH_MAX + 1];
  const char* dot = std::strrchr(name, '.');
  const int stem_length =
      dot == nullptr ? static_cast<int>(std::strlen(name)) : static_cast<int>(dot - name);
  if (folder_length == 0) {
    std::snprintf(folder, sizeof folder, ".");
  } else {
    std::snprintf(folder, sizeof folder, "%.*s", folder_length, file);
  }
  std::snprintf(copy, sizeof copy, "%.*s.ctmp", stem_length, name);
  const int path_length = std::snprintf(path, sizeof path, "%.*s%s\n", folder_length, file, copy);
  char staging[32];
  std::snprintf(staging, sizeof staging, ".floor-%d", static_cast<int>(getpid()));

  const int directory = ::open(folder, O_RDONLY | O_CLOEXEC | O_PATH | O_DIRECTORY);
  if (directory < 0) return Fail("open the folder", folder);
  const int in = ::openat(directory, name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat source {};
  if (in < 0 || ::fstat(in, &source) != 0) return Fail("open", file);
  struct stat seen {};
  if (::fstatat(directory, copy, &seen, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return Fail("make", copy);
  }
  const int out =
      ::openat(directory, staging, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat made {};
  if (out < 0) return Fail("create", staging);
  // Past here a failure takes away the copy it made.
  const auto failed = [&](const char* what, const char* where) {
    const int status = Fail(what, where);
    ::unlinkat(directory, staging, 0);
    return status;
  };
  if (::fstat(out, &made) != 0 || ::fchmod(out, source.st_mode & 07777) != 0) {
    return failed("create", staging);
  }
  const ssize_t got = ::pread(in, chunk, kChunk, 0);
  if (got < 0 || ::pread(in, again, static_cast<std::size_t>(got), 0) != got ||
      std::memcmp(chunk, again, static_cast<std::size_t>(got)) != 0 || ::fstat(in, &source) != 0) {
    return failed("read", file);
  }
  off_t from = got;
  off_t to = got;
  while (from < source.st_size) {
    if (::copy_file_range(in, &from, out, &to, static_cast<std::size_t>(source.st_size - from),
                          0) <= 0) {
      return failed("copy", file);
    }
  }
  ::close(in);
  if (::pwrite(out, chunk, static_cast<std::size_t>(got), 0) != got) {
    return failed("write", staging);
  }
  struct statfs volume {};
  if (::fstatfs(directory, &volume) != 0) return failed("look at the folder", folder);
  if (::renameat(directory, staging, directory, copy) != 0) return failed("rename", staging);
  if (::write(1, path, static_cast<std::size_t>(path_length)) != path_length) {
    return Fail("write", "standard output");
  }
  ::close(out);
  ::close(directory);
  return 0;
}
