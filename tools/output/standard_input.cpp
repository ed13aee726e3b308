#include "tools/output/standard_input.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_failure.hpp"
#include "platform/standard_streams.hpp"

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
  std::unique_ptr<File> OpenSource(const Path& /*path*/) override {
    return std::make_unique<StandardInputFile>();
  }
  std::unique_ptr<StagedCopy> Stage(Access /*access*/) override {
    ThrowFileFailure("copy", kName, "there is no directory to copy it into");
  }
};

std::size_t StandardInputFile::ReadSome(std::span<std::byte> buffer) {
  return ReadStandardInput(buffer);
}

// A regular file handed over as standard input tells its size; the rest of
// it from where it stands is the input.
std::uint64_t StandardInputFile::Size() { return StandardInputLeft().value_or(kUnknownSize); }

}  // namespace

bool NamesStandardInput(const Path& name) {
  if (name == VEMRA_PATH("-")) return true;
  // Only a pipe: a regular file is opened by its name as any other, and a
  // device stays refused as a source.
  return LeadsToStandardInputPipe(name);
}

std::unique_ptr<File> StandardInputFileSystem::OpenSource(const Path& /*path*/) {
  return std::make_unique<StandardInputFile>();
}

std::unique_ptr<TargetDirectory> StandardInputFileSystem::OpenTarget(const Path& /*target*/) {
  return std::make_unique<NoTargetDirectory>();
}

}  // namespace vemra::tool
