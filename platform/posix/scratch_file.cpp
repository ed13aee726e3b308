#include "platform/scratch_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/file_failure.hpp"

namespace vemra {
namespace {

[[noreturn]] void Throw(const char* verb, const Path& path, int error) {
  ThrowFileFailure(verb, path, std::strerror(error));
}

class ScratchFile final : public File {
 public:
  ScratchFile(int fd, Path folder) : fd_(fd), folder_(std::move(folder)) {}
  ~ScratchFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
    std::size_t got = 0;
    while (got < buffer.size()) {
      const ssize_t read =
          ::pread(fd_, buffer.data() + got, buffer.size() - got, static_cast<off_t>(offset + got));
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) Throw("read the temporary file in", folder_, errno);
      if (read == 0) break;
      got += static_cast<std::size_t>(read);
    }
    return got;
  }

  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) Throw("write the temporary file in", folder_, written < 0 ? errno : ENOSPC);
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      offset += static_cast<std::uint64_t>(written);
    }
  }

  std::uint64_t Size() override { return static_cast<std::uint64_t>(Stat().st_size); }

  FileIdentity Identity() override {
    const struct stat info = Stat();
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), 0};
  }

  void Close() override {
    if (::close(std::exchange(fd_, -1)) != 0) Throw("close the temporary file in", folder_, errno);
  }

 private:
  struct stat Stat() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) Throw("examine the temporary file in", folder_, errno);
    return info;
  }

  int fd_;
  Path folder_;
};

}  // namespace

std::unique_ptr<File> CreateScratchFile() {
  const char* tmpdir = std::getenv("TMPDIR");
  const Path folder = tmpdir != nullptr && *tmpdir != '\0' ? Path(tmpdir) : Path("/tmp");
  // Without a name from the start where the file system allows it; else
  // under a fresh name of our own that is deleted at once.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    Path name = folder + "/vemra-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0 && ::unlink(name.c_str()) != 0) {
      const int error = errno;
      ::close(fd);
      Throw("delete the name of a temporary file", name, error);
    }
  }
  if (fd < 0) Throw("create a temporary file in", folder, errno);
  return std::make_unique<ScratchFile>(fd, folder);
}

}  // namespace vemra
