#include "tools/output/held_output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_system.hpp"

#ifdef _WIN32
#include <filesystem>
#include <span>
#else
#include <unistd.h>
#endif

namespace vemra::tool {

// Where the output goes beyond the memory bound: a file only this user can
// read, since it holds what the record's file holds. On POSIX an unnamed
// file (std::tmpfile: mode 0600, unlinked at once), never a name in the
// shared /tmp; on Windows a fresh file of ours in the user's own temporary
// folder, deleted with the staged copy that made it.
class HeldOutput::Spill {
 public:
  Spill() {
#ifdef _WIN32
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    directory_ = NativeFileSystem().OpenTarget((folder / "vemra-output").native());
    file_ = directory_->Stage(TargetDirectory::Access::kOwnerOnly);
#else
    file_ = std::tmpfile();
    if (file_ == nullptr) Fail("create");
#endif
  }
  ~Spill() {
#ifndef _WIN32
    std::fclose(file_);
#endif
  }
  Spill(const Spill&) = delete;
  Spill& operator=(const Spill&) = delete;

  void Write(const char* data, std::size_t size) {
#ifdef _WIN32
    file_->Contents().WriteAt(size_, {reinterpret_cast<const std::byte*>(data), size});
    size_ += size;
#else
    while (size != 0) {
      const ssize_t written = ::write(fileno(file_), data, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) Fail("write");
      data += written;
      size -= static_cast<std::size_t>(written);
      size_ += static_cast<std::uint64_t>(written);
    }
#endif
  }

  void CopyTo(OutputBuffer& out) {
#ifdef _WIN32
    std::string buffer(kChunk, '\0');
    File& file = file_->Contents();
    auto bytes = std::as_writable_bytes(std::span(buffer));
    for (std::uint64_t offset = 0; offset < size_;) {
      const std::size_t got = file.ReadAt(offset, bytes);
      if (got == 0) Fail("read back byte " + std::to_string(offset) + " of");
      out.Append(std::string_view(buffer.data(), got));
      offset += got;
    }
#else
    if (!out.AppendFile(fileno(file_), 0, size_)) Fail("read back");
#endif
  }

 private:
  [[noreturn]] void Fail(const std::string& verb) const {
    throw FileError("cannot " + verb + " the temporary file that holds the output (" +
                    std::to_string(size_) + " bytes so far): " + std::strerror(errno));
  }

#ifdef _WIN32
  std::unique_ptr<TargetDirectory> directory_;
  std::unique_ptr<StagedCopy> file_;
#else
  std::FILE* file_ = nullptr;
#endif
  std::uint64_t size_ = 0;
};

HeldOutput::HeldOutput(std::size_t memory_bound) : memory_bound_(memory_bound) {}

HeldOutput::~HeldOutput() = default;

void HeldOutput::Drain(std::string_view bytes) {
  try {
    if (spill_ == nullptr && memory_.size() + bytes.size() > memory_bound_) {
      spill_ = std::make_unique<Spill>();
      spill_->Write(memory_.data(), memory_.size());
      std::vector<char>().swap(memory_);
    }
    if (spill_ != nullptr) {
      spill_->Write(bytes.data(), bytes.size());
    } else {
      memory_.insert(memory_.end(), bytes.begin(), bytes.end());
    }
  } catch (const std::exception& error) {
    Fail(error.what());
  }
}

bool HeldOutput::Release(OutputBuffer& out) {
  Flush();
  if (Failed()) return false;
  try {
    if (spill_ != nullptr) {
      spill_->CopyTo(out);
    } else {
      out.Append(std::string_view(memory_.data(), memory_.size()));
    }
  } catch (const std::exception& error) {
    Fail(error.what());
    return false;
  }
  return true;
}

}  // namespace vemra::tool
