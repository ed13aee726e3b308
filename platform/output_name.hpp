#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "platform/path.hpp"

// An output name that a user chose, taken the way a shell's redirection
// takes it: links are followed, a terminal, a pipe or a character device is
// written directly, a directory is refused. The names the translator derives
// are never taken this way; a link there is replaced, never followed.
namespace vemra {

// A stream open for writing: a terminal, a pipe, a character device.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Writes all of `bytes`.
  virtual void Write(std::span<const std::byte> bytes) = 0;
  virtual void Close() = 0;
};

struct OutputPlace {
  // The name where a new file is to replace what is there: the output name
  // itself, or the name its links end at. Empty for a stream.
  Path file;
  // The stream the output name leads to, open; null for a file.
  std::unique_ptr<OutputStream> stream;
};

// Where bytes for `output` go. Nothing is created, cut or replaced here.
// Throws FileError for a directory or anything else that is neither a
// regular file nor a stream, saying "the output".
OutputPlace FindOutput(const Path& output);

}  // namespace vemra
