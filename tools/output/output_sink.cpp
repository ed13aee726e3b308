#include "tools/output/output_sink.hpp"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/win32/system_message.hpp"
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace vemra::tool {

void OutputBuffer::Append(std::size_t count, char c) {
  while (count != 0) {
    if (used_ == kCapacity) Flush();
    const std::size_t part = std::min(count, kCapacity - used_);
    std::memset(buffer_.get() + used_, c, part);
    used_ += part;
    count -= part;
  }
}

void OutputBuffer::AppendLong(std::string_view text) {
  Flush();
  if (text.size() >= kCapacity) {
    // Straight on: copying it through the buffer would gain nothing.
    if (!failed_) Drain(text);
    return;
  }
  std::memcpy(buffer_.get(), text.data(), text.size());
  used_ = text.size();
}

void OutputBuffer::Flush() {
  if (used_ == 0) return;
  if (!failed_) Drain(std::string_view(buffer_.get(), used_));
  used_ = 0;
}

void OutputBuffer::Fail(std::string reason) {
  if (failed_) return;
  failed_ = true;
  failure_ = std::move(reason);
}

#ifdef _WIN32

OutputSink::Handle OutputSink::StandardOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }

void OutputSink::Drain(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), part, &written, nullptr)) {
      const DWORD error = GetLastError();
      // The reader of the pipe went away: as quiet as SIGPIPE elsewhere.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) {
        Fail("");
      } else {
        Fail("cannot write " + name_ + ": " + SystemMessage(error));
      }
      return;
    }
    if (written == 0) {
      Fail("cannot write " + name_ + ": nothing was written");
      return;
    }
    bytes.remove_prefix(written);
  }
}

#else

OutputSink::Handle OutputSink::StandardOutput() { return STDOUT_FILENO; }

void OutputSink::Drain(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(handle_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor someone made non-blocking: wait until it takes more.
      pollfd ready{handle_, POLLOUT, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    // The reader of a pipe went away while SIGPIPE is ignored: as quiet as
    // the signal would have been.
    if (written < 0 && errno == EPIPE) {
      Fail("");
    } else {
      Fail("cannot write " + name_ + ": " +
           (written == 0 ? std::string("nothing was written") : std::strerror(errno)));
    }
    return;
  }
}

#endif

}  // namespace vemra::tool
