#include "tools/output/output_file.hpp"

#include <memory>

#include "platform/file_system.hpp"
#include "platform/output_name.hpp"
#include "tools/output/held_output.hpp"

namespace vemra::tool {
namespace {

// The drains of the output: the new file, from its start, or the stream the
// name leads to. Each throws the file's FileError.
class FileOutput final : public OutputBuffer {
 public:
  explicit FileOutput(File& file) : file_(file) {}

 protected:
  void Drain(std::string_view bytes) override {
    file_.WriteAt(offset_, std::as_bytes(std::span(bytes)));
    offset_ += bytes.size();
  }

 private:
  File& file_;
  std::uint64_t offset_ = 0;
};

class StreamOutput final : public OutputBuffer {
 public:
  explicit StreamOutput(OutputStream& stream) : stream_(stream) {}

 protected:
  void Drain(std::string_view bytes) override { stream_.Write(std::as_bytes(std::span(bytes))); }

 private:
  OutputStream& stream_;
};

}  // namespace

void WriteOutput(const Path& output, const std::function<void(OutputBuffer&)>& write) {
  OutputPlace place = FindOutput(output);
  if (place.stream) {
    // Held until it is whole, so that a failure part way writes nothing.
    HeldOutput held(kHeldInMemory);
    write(held);
    StreamOutput stream(*place.stream);
    if (!held.Release(stream)) throw FileError(held.Failure());
    stream.Flush();
    place.stream->Close();
    return;
  }
  std::unique_ptr<TargetDirectory> directory = NativeFileSystem().OpenTarget(place.file);
  const NameInfo there = directory->Look();
  // What FindOutput saw at the name may have changed since: only a file, or
  // nothing, is replaced; a link found there now is left alone.
  if (there.kind != NameInfo::Kind::kNothing && there.kind != NameInfo::Kind::kRegular) {
    throw FileError("cannot write the output " + DisplayPath(output) + ": " +
                    (place.file == output ? std::string() : DisplayPath(place.file) + ", ") +
                    "where it leads, changed meanwhile and is now " + there.what);
  }
  std::unique_ptr<StagedCopy> file = directory->Stage(TargetDirectory::Access::kInPlace);
  FileOutput contents(file->Contents());
  write(contents);
  contents.Flush();
  file->Place();
}

}  // namespace vemra::tool
