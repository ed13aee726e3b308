#include "platform/scratch_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_failure.hpp"

namespace vemra {
namespace {

class ScratchFile final : public File {
 public:
  ScratchFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~ScratchFile() override { Close(); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t got = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail("read");
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }
  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) Fail("write");
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      offset += static_cast<std::uint64_t>(written);
    }
  }
  std::uint64_t Size() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) Fail("examine");
    return static_cast<std::uint64_t>(info.st_size);
  }
  FileIdentity Identity() override { return {}; }
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  [[noreturn]] void Fail(const char* verb) const {
    ThrowFileFailure(verb, name_, std::strerror(errno));
  }

  int fd_;
  std::string name_;
};

}  // namespace

std::unique_ptr<File> MakeScratchFile() {
  const char* variable = std::getenv("TMPDIR");
  const std::string folder = variable != nullptr && *variable != '\0' ? variable : "/tmp";
  const std::string name = "a temporary file in " + folder;
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  const bool unnamed_refused =
      fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL);
#else
  const bool unnamed_refused = true;
#endif
  if (unnamed_refused) {
    // A fresh name of ours (made with O_EXCL, mode 0600), gone at once.
    std::string pattern = folder + "/vemra-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
  }
  if (fd < 0) ThrowFileFailure("create", name, std::strerror(errno));
  return std::make_unique<ScratchFile>(fd, name);
}

}  // namespace vemra
