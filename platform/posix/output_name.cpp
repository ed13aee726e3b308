#include "platform/output_name.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// The name the links from `output` end at: nothing or a regular file there.
Path EndOfLinks(const Path& output) {
  constexpr int kMostLinks = 40;  // as the kernel allows in one lookup
  Path name = output;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) {
      if (errno == ENOENT) return name;
      Throw("examine the output", name, errno);
    }
    if (!S_ISLNK(info.st_mode)) {
      if (S_ISREG(info.st_mode)) return name;
      Refuse(output, name == output ? "it is" : "it leads to", info.st_mode);
    }
    if (links == kMostLinks) Throw("follow the output", output, ELOOP);
    std::vector<char> target(static_cast<std::size_t>(info.st_size) + 2);
    const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
    if (length < 0) Throw("read the link", name, errno);
    if (static_cast<std::size_t>(length) >= target.size()) {
      --links;  // grown meanwhile: read it again
      continue;
    }
    Path next(target.data(), static_cast<std::size_t>(length));
    const std::size_t slash = name.rfind('/');
    if (next.front() != '/' && slash != Path::npos) next = name.substr(0, slash + 1) + next;
    name = std::move(next);
  }
}

}  // namespace

OutputPlace FindOutput(const Path& output) {
  struct stat info {};
  if (::stat(output.c_str(), &info) != 0) {
    if (errno != ENOENT) Throw("examine the output", output, errno);
    return {EndOfLinks(output), nullptr};  // nothing there, or a link that leads nowhere yet
  }
  if (!IsStream(info.st_mode)) {
    if (!S_ISREG(info.st_mode)) {
      struct stat itself {};
      const bool link = ::lstat(output.c_str(), &itself) == 0 && S_ISLNK(itself.st_mode);
      Refuse(output, link ? "it leads to" : "it is", info.st_mode);
    }
    return {EndOfLinks(output), nullptr};
  }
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
