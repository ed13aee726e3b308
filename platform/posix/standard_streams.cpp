#include "platform/standard_streams.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_failure.hpp"

namespace vemra {

StreamHandle HandleOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput: return STDIN_FILENO;
    case StandardStream::kOutput: return STDOUT_FILENO;
    case StandardStream::kError: return STDERR_FILENO;
  }
  return -1;
}

bool IsTerminal(StandardStream stream) { return ::isatty(HandleOf(stream)) != 0; }

std::optional<std::string> WriteAll(StreamHandle stream, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(stream, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor someone made non-blocking: wait until it takes more.
      pollfd ready{stream, POLLOUT, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    // The reader of a pipe went away while SIGPIPE is ignored.
    if (written < 0 && errno == EPIPE) return std::string();
    return written == 0 ? std::string("nothing was written") : std::string(std::strerror(errno));
  }
  return std::nullopt;
}

std::size_t ReadStandardInput(std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR)
      ThrowFileFailure("read", VEMRA_PATH("standard input"), std::strerror(errno));
  }
}

std::optional<std::uint64_t> StandardInputLeft() {
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (at < 0 || at > info.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size - at);
}

bool LeadsToStandardInputPipe(const Path& name) {
  struct stat input {};
  struct stat named {};
  return ::fstat(STDIN_FILENO, &input) == 0 &&
         (S_ISFIFO(input.st_mode) || S_ISSOCK(input.st_mode)) &&
         ::stat(name.c_str(), &named) == 0 && named.st_dev == input.st_dev &&
         named.st_ino == input.st_ino;
}

}  // namespace vemra
