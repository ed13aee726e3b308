/*
 * Reads, writes and measures the process's standard streams through their raw Win32 handles. The
 * handles are asked for on each call and not closed here, since the process owns them. A failed
 * write is returned as text, while a failed read throws.
 */
#include "platform/standard_streams.hpp"

#include <io.h>

#include <algorithm>

#include "platform/win32/system_message.hpp"

namespace vemra {

StreamHandle HandleOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput: return GetStdHandle(STD_INPUT_HANDLE);
    case StandardStream::kOutput: return GetStdHandle(STD_OUTPUT_HANDLE);
    case StandardStream::kError: return GetStdHandle(STD_ERROR_HANDLE);
  }
  return INVALID_HANDLE_VALUE;
}

bool IsTerminal(StandardStream stream) {
  const int descriptor = stream == StandardStream::kInput    ? 0
                         : stream == StandardStream::kOutput ? 1
                                                             : 2;
  return _isatty(descriptor) != 0;
}

// Nothing returned means that all bytes were written, an empty text that the reader has gone, and
// any other text is the failure to report.
std::optional<std::string> WriteAll(StreamHandle stream, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(stream, bytes.data(), part, &written, nullptr)) {
      const DWORD error = GetLastError();
      // The reader of the pipe went away: as quiet as SIGPIPE elsewhere.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) return std::string();
      return SystemMessage(error);
    }
    // Without this, a write that succeeds but takes no bytes would repeat forever.
    if (written == 0) return std::string("nothing was written");
    bytes.remove_prefix(written);
  }
  return std::nullopt;
}

std::size_t ReadStandardInput(std::span<std::byte> buffer) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 20));
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer.data(), want, &got, nullptr)) {
    const DWORD error = GetLastError();
    // A pipe whose writer has closed it ends with an error on Windows, which is turned into the
    // usual 0 for the end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;  // the writer is done
    ThrowSystemFailure("read", VEMRA_PATH("standard input"), error);
  }
  return got;
}

std::optional<std::uint64_t> StandardInputLeft() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  LARGE_INTEGER size{};
  LARGE_INTEGER at{};
  // Only a disk file has a size to measure. Moving by zero bytes reads the position: at byte 40 of
  // 100, 60 are left. A position past the end gives no answer, as the difference would be
  // negative.
  if (GetFileType(input) != FILE_TYPE_DISK || !GetFileSizeEx(input, &size) ||
      !SetFilePointerEx(input, LARGE_INTEGER{}, &at, FILE_CURRENT) || at.QuadPart > size.QuadPart) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart - at.QuadPart);
}

// Windows has no names for its standard streams.
bool LeadsToStandardInputPipe(const Path& /*name*/) { return false; }

}  // namespace vemra
