#pragma once

#include <cstddef>
#include <functional>

#include "platform/path.hpp"
#include "tools/output/output_sink.hpp"

namespace vemra::tool {

// Writes what `write` appends to its buffer to `output`, a name the user chose,
// as a shell's redirection would, yet never through a file's name: a new
// file is written under a fresh name of its own beside the file the name
// leads to (the name itself, or where its links end), created exclusively,
// then moved onto that name, replacing the file there, whose owner, group
// and permission bits it takes where the user may give them (else it admits
// no more users). The links stay as they were; other hard links of the file
// replaced keep its old contents. A terminal, a pipe, a character device or
// a descriptor of this process that /proc names is written directly, once
// `write` has finished (until then its bytes are held);
// a directory or anything else is refused. When `write` or a file step
// fails, no file is left behind and none replaced. Throws FileError (from the
// buffer `write` appends to, too, as it appends), or what `write` throws.
void WriteOutput(const Path& output, const std::function<void(OutputBuffer&)>& write);

// What a stream's output may hold in memory before the rest goes to a
// scratch file.
inline constexpr std::size_t kHeldInMemory = 1 << 20;

}  // namespace vemra::tool
