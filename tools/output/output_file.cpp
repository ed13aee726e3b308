#include "tools/output/output_file.hpp"

#include <memory>

#include "platform/file_system.hpp"
#include "platform/output_name.hpp"
#include "tools/output/spill_buffer.hpp"

namespace vemra::tool {
namespace {

// Appends to a file addressed by offset.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(File& file) : file_(file) {}
  void Write(std::span<const std::byte> bytes) override {
    file_.WriteAt(offset_, bytes);
    offset_ += bytes.size();
  }

 private:
  File& file_;
  std::uint64_t offset_ = 0;
};

class StreamSink final : public ByteSink {
 public:
  explicit StreamSink(OutputStream& stream) : stream_(stream) {}
  void Write(std::span<const std::byte> bytes) override { stream_.Write(bytes); }

 private:
  OutputStream& stream_;
};

}  // namespace

void WriteOutput(const Path& output, const std::function<void(ByteSink&)>& write) {
  OutputPlace place = FindOutput(output);
  if (place.stream) {
    // Held until it is whole, so that a failure part way writes nothing.
    SpillBuffer held(kHeldInMemory);
    write(held);
    StreamSink sink(*place.stream);
    held.CopyTo(sink);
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
  FileSink sink(file->Contents());
  write(sink);
  file->Place();
}

}  // namespace vemra::tool
