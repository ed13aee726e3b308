#include "platform/output_name.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_failure.hpp"
#include "platform/posix/errno_failure.hpp"

namespace vemra {
namespace {

[[noreturn]] void Throw(const char* verb, PathView path, int error, const char* tail = "") {
  ThrowErrnoFailure(verb, path, error, tail);
}

[[noreturn]] void Refuse(const Path& output, const char* how, mode_t mode) {
  const char* what = S_ISDIR(mode)    ? "a directory"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "not a regular file";
  throw FileError("cannot write the output " + DisplayPath(output) + ": " + how + " " + what);
}

bool IsStream(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The directory that holds `name`, followed to where it is.
Path DirectoryOf(const Path& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == Path::npos) return ".";
  return slash == 0 ? Path("/") : name.substr(0, slash);
}

// A link of /proc: its text is the kernel's description of an open file
// ("pipe:[81]", "/var/log (deleted)", or a path that another mount may not
// even have), not a name to act on.
bool IsInProc(const Path& link) {
  struct statfs where {};
  return ::statfs(DirectoryOf(link).c_str(), &where) == 0 && where.f_type == PROC_SUPER_MAGIC;
}

class PosixOutputStream final : public OutputStream {
 public:
  PosixOutputStream(int fd, Path path) : fd_(fd), path_(std::move(path)) {}
  ~PosixOutputStream() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixOutputStream(const PosixOutputStream&) = delete;
  PosixOutputStream& operator=(const PosixOutputStream&) = delete;

  void Write(std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        Throw("write the output", path_, errno);
      }
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
  }

  void Close() override {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) Throw("close the output", path_, errno);
  }

 private:
  int fd_;
  Path path_;
};

bool IsDescriptorName(const Path& leaf) {
  return !leaf.empty() && leaf.size() <= 9 && leaf.find_first_not_of("0123456789") == Path::npos;
}

Path LeafOf(const Path& name) {
  const std::size_t slash = name.rfind('/');
  return slash == Path::npos ? name : name.substr(slash + 1);
}

// When the link `link` names a descriptor of this process (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N), N: the output is that descriptor, written
// where it stands, as a shell's `>&N` writes it.
std::optional<int> OwnDescriptor(const Path& link) {
  const Path leaf = LeafOf(link);
  if (!IsDescriptorName(leaf) || !IsInProc(link)) return std::nullopt;
  struct stat directory {};
  struct stat own {};
  if (::stat(DirectoryOf(link).c_str(), &directory) != 0) return std::nullopt;
  const bool ours = (::stat("/proc/self/fd", &own) == 0 && SameFile(directory, own)) ||
                    (::stat("/proc/thread-self/fd", &own) == 0 && SameFile(directory, own));
  if (!ours) return std::nullopt;
  return std::stoi(leaf);
}

// Whether a link of /proc stands for an open file rather than a name: a
// descriptor of another process, or a link that leads elsewhere than its
// text says (a deleted file, a pipe, a file of another mount namespace).
bool IsMagic(const Path& link, const Path& text) {
  if (!IsInProc(link)) return false;
  if (IsDescriptorName(LeafOf(link)) && LeafOf(DirectoryOf(link)) == "fd") return true;
  struct stat followed {};
  struct stat named {};
  const Path resolved = text.front() == '/' ? text : DirectoryOf(link) + "/" + text;
  return ::stat(link.c_str(), &followed) != 0 || ::stat(resolved.c_str(), &named) != 0 ||
         !SameFile(followed, named);
}

// Where the links from `output` end: a name with nothing, a regular file or
// a stream there, or a descriptor of this process that a link of /proc
// names. A stream is opened by the kernel's own lookup, so a link of /proc
// on its way is not followed here.
struct EndOfLinks {
  Path name;
  std::optional<int> descriptor;
};

EndOfLinks FollowLinks(const Path& output, bool stream) {
  constexpr int kMostLinks = 40;  // as the kernel allows in one lookup
  Path name = output;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) {
      if (errno != ENOENT) Throw("examine the output", name, errno);
      // Nothing is made in /proc: a descriptor there that is not open.
      if (IsInProc(name)) {
        throw FileError("cannot write the output " + DisplayPath(output) + ": " +
                        (name == output ? std::string("it") : DisplayPath(name)) +
                        " names no open file");
      }
      return {name, std::nullopt};
    }
    if (!S_ISLNK(info.st_mode)) {
      if (S_ISREG(info.st_mode) || (stream && IsStream(info.st_mode))) return {name, std::nullopt};
      Refuse(output, name == output ? "it is" : "it leads to", info.st_mode);
    }
    if (const std::optional<int> fd = OwnDescriptor(name)) return {name, fd};
    if (links == kMostLinks) Throw("follow the output", output, ELOOP);
    std::vector<char> target(static_cast<std::size_t>(info.st_size) + 2);
    const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
    if (length < 0) Throw("read the link", name, errno);
    if (static_cast<std::size_t>(length) >= target.size()) {
      --links;  // grown meanwhile: read it again
      continue;
    }
    Path next(target.data(), static_cast<std::size_t>(length));
    if (IsMagic(name, next)) {
      if (stream) return {name, std::nullopt};
      throw FileError(
          "cannot write the output " + DisplayPath(output) + ": " +
          (name == output ? std::string("it") : DisplayPath(name) + ", where it leads,") +
          " is a link of /proc to an open file, not a file name");
    }
    const std::size_t slash = name.rfind('/');
    if (next.front() != '/' && slash != Path::npos) next = name.substr(0, slash + 1) + next;
    name = std::move(next);
  }
}

// The descriptor `fd` of this process, written where it stands: a second
// descriptor on the same open file, so that what the shell wrote before and
// writes after stays in place around the output.
std::unique_ptr<OutputStream> ThroughDescriptor(const Path& output, int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) Throw("examine the output", output, errno);
  if (S_ISDIR(info.st_mode) || S_ISBLK(info.st_mode)) Refuse(output, "it leads to", info.st_mode);
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) Throw("open the output", output, errno);
  return std::make_unique<PosixOutputStream>(own, output);
}

}  // namespace

OutputPlace FindOutput(const Path& output) {
  struct stat info {};
  if (::stat(output.c_str(), &info) != 0) {
    if (errno != ENOENT) Throw("examine the output", output, errno);
    // Nothing there, or a link that leads nowhere yet.
    EndOfLinks end = FollowLinks(output, false);
    if (end.descriptor) Throw("write the output", output, EBADF);  // not open
    return {std::move(end.name), nullptr};
  }
  if (!IsStream(info.st_mode) && !S_ISREG(info.st_mode)) {
    struct stat itself {};
    const bool link = ::lstat(output.c_str(), &itself) == 0 && S_ISLNK(itself.st_mode);
    Refuse(output, link ? "it leads to" : "it is", info.st_mode);
  }
  EndOfLinks end = FollowLinks(output, IsStream(info.st_mode));
  if (end.descriptor) return {Path(), ThroughDescriptor(output, *end.descriptor)};
  if (!IsStream(info.st_mode)) return {std::move(end.name), nullptr};
  // Neither created nor cut: if a regular file took the stream's place
  // meanwhile, it is let go unwritten.
  const int fd = ::open(output.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Throw("open the output", output, errno);
  auto stream = std::make_unique<PosixOutputStream>(fd, output);
  if (::fstat(fd, &info) != 0) Throw("examine the output", output, errno);
  if (!IsStream(info.st_mode)) {
    throw FileError("cannot write the output " + DisplayPath(output) +
                    ": it changed while it was opened");
  }
  return {Path(), std::move(stream)};
}

}  // namespace vemra
