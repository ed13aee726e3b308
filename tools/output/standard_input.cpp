#include "tools/output/standard_input.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_failure.hpp"

#ifdef _WIN32
#include "platform/win32/system_message.hpp"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vemra::tool {
namespace {

const Path kName = VEMRA_PATH("standard input");

// Read in order only: a chunk wanted further on is reached by reading past
// what lies before it, one wanted again cannot be had.
class StandardInputFile final : public File {
 public:
  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
    if (offset < position_) {
      ThrowFileFailure("read", kName,
                       "it cannot be read again from byte " + std::to_string(offset));
    }
    std::byte skipped[4096];
    while (position_ < offset) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(sizeof skipped, offset - position_));
      const std::size_t got = ReadSome({skipped, want});
      if (got == 0) return 0;
      position_ += got;
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
      const std::size_t got = ReadSome(buffer.subspan(done));
      if (got == 0) break;
      done += got;
    }
    position_ += done;
    return done;
  }
  void WriteAt(std::uint64_t /*offset*/, std::span<const std::byte> /*bytes*/) override {
    ThrowFileFailure("write", kName, "it is only read");
  }
  std::uint64_t Size() override;
  FileIdentity Identity() override { return {}; }
  void Close() override {}  // the descriptor stays the process's own

 private:
  std::size_t ReadSome(std::span<std::byte> buffer);
  std::uint64_t position_ = 0;
};

// No copy is ever made of standard input; check only asks what is there.
class NoTargetDirectory final : public TargetDirectory {
 public:
  NameInfo Look() override { return {}; }
  std::unique_ptr<StagedCopy> Stage(Access /*access*/) override {
    ThrowFileFailure("copy", kName, "there is no directory to copy it into");
  }
};

#ifdef _WIN32
std::size_t StandardInputFile::ReadSome(std::span<std::byte> buffer) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 20));
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer.data(), want, &got, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;  // the writer is done
    ThrowSystemFailure("read", kName, error);
  }
  return got;
}

std::uint64_t StandardInputFile::Size() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  LARGE_INTEGER size{};
  LARGE_INTEGER at{};
  if (GetFileType(input) != FILE_TYPE_DISK || !GetFileSizeEx(input, &size) ||
      !SetFilePointerEx(input, LARGE_INTEGER{}, &at, FILE_CURRENT) || at.QuadPart > size.QuadPart) {
    return kUnknownSize;
  }
  return static_cast<std::uint64_t>(size.QuadPart - at.QuadPart);
}
#else
std::size_t StandardInputFile::ReadSome(std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) ThrowFileFailure("read", kName, std::strerror(errno));
  }
}

std::uint64_t StandardInputFile::Size() {
  // A regular file handed over as standard input tells its size; the rest
  // of it from where it stands is the input.
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return kUnknownSize;
  const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (at < 0 || at > info.st_size) return kUnknownSize;
  return static_cast<std::uint64_t>(info.st_size - at);
}
#endif

}  // namespace

bool NamesStandardInput(const Path& name) {
  if (name == VEMRA_PATH("-")) return true;
#ifdef _WIN32
  return false;
#else
  // Only a pipe: a regular file is opened by its name as any other, and a
  // device stays refused as a source.
  struct stat input {};
  struct stat named {};
  return ::fstat(STDIN_FILENO, &input) == 0 &&
         (S_ISFIFO(input.st_mode) || S_ISSOCK(input.st_mode)) &&
         ::stat(name.c_str(), &named) == 0 && named.st_dev == input.st_dev &&
         named.st_ino == input.st_ino;
#endif
}

std::unique_ptr<File> StandardInputFileSystem::OpenSource(const Path& /*path*/,
                                                          TargetDirectory* /*near*/) {
  return std::make_unique<StandardInputFile>();
}

std::unique_ptr<TargetDirectory> StandardInputFileSystem::OpenTarget(const Path& /*target*/) {
  return std::make_unique<NoTargetDirectory>();
}

}  // namespace vemra::tool
