#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "platform/file_system.hpp"
#include "platform/path.hpp"

// Standard input as the one source of a show or a check. It is read once,
// from where it stands, in order: a pipe cannot be read twice.
namespace vemra::tool {

// The size of a source that does not tell it (a pipe, a terminal): the input
// ends where reading ends.
inline constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();

// True for "-", and for a name that leads to the very pipe this process
// holds as standard input (/dev/stdin, /dev/fd/0): that one is read through
// the descriptor already open, so no other FIFO is ever opened and nothing
// waits for a writer that will not come.
bool NamesStandardInput(const Path& name);

// A file system in which every source is standard input and there is no
// directory for a copy: enough for what show and check do.
class StandardInputFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenSource(const Path& path) override;
  std::unique_ptr<TargetDirectory> OpenTarget(const Path& target) override;
  std::int64_t Now() override { return NativeFileSystem().Now(); }
  void Pause(std::int64_t nanoseconds) override { NativeFileSystem().Pause(nanoseconds); }
};

}  // namespace vemra::tool
