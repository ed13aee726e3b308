#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/path.hpp"

// The process's standard streams and other streams it was handed, as the
// system names them.
namespace vemra {

// An open stream: a file descriptor on POSIX, a HANDLE on Windows.
#ifdef _WIN32
using StreamHandle = void*;
#else
using StreamHandle = int;
#endif

enum class StandardStream { kInput, kOutput, kError };

StreamHandle HandleOf(StandardStream stream);

// Whether the stream is a terminal (a console).
bool IsTerminal(StandardStream stream);

// Writes `bytes` whole to `stream`, waiting where it takes them slowly.
// Nothing when done; else why not: empty when the reader of a pipe went away
// (to be passed over in silence, as SIGPIPE would), else the system's reason.
std::optional<std::string> WriteAll(StreamHandle stream, std::string_view bytes);

// Reads at most `buffer.size()` bytes of standard input, as many as there
// are now; 0 at its end. Throws FileError naming standard input.
std::size_t ReadStandardInput(std::span<std::byte> buffer);

// The bytes left in standard input from where it stands, when it is a
// regular file (which tells its size); nothing for a pipe or a terminal.
std::optional<std::uint64_t> StandardInputLeft();

// Whether `name` leads to the very pipe (or socket) this process holds as
// standard input (/dev/stdin, /dev/fd/0, /proc/self/fd/0 do); a regular file
// or a device never counts.
bool LeadsToStandardInputPipe(const Path& name);

}  // namespace vemra
