#include "tools/held_output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_system.hpp"

#ifdef _WIN32
#include <filesystem>
#include <span>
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
    // A constructor that throws runs no destructor, so file_ is never null here.
    std::fclose(file_);
#endif
  }
  Spill(const Spill&) = delete;
  Spill& operator=(const Spill&) = delete;

  void Write(const char* data, std::size_t size) {
#ifdef _WIN32
    file_->Contents().WriteAt(size_, {reinterpret_cast<const std::byte*>(data), size});
#else
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) Fail("write");
#endif
    size_ += size;
  }

  void CopyTo(std::ostream& out) {
    std::string buffer(kChunk, '\0');
#ifdef _WIN32
    File& file = file_->Contents();
    auto bytes = std::as_writable_bytes(std::span(buffer));
#else
    if (std::fseek(file_, 0, SEEK_SET) != 0) Fail("rewind");
#endif
    for (std::uint64_t offset = 0; offset < size_;) {
#ifdef _WIN32
      const std::size_t got = file.ReadAt(offset, bytes);
#else
      const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file_);
#endif
      if (got == 0) Fail("read back byte " + std::to_string(offset) + " of");
      out.write(buffer.data(), static_cast<std::streamsize>(got));
      offset += got;
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& verb) const {
    throw FileError("cannot " + verb + " the temporary file that holds the output (" +
                    std::to_string(size_) + " bytes so far): " + std::strerror(errno));
  }

#ifdef _WIN32
  // Declared before file_ and so destroyed after it: the staged copy goes while its directory is
  // still open.
  std::unique_ptr<TargetDirectory> directory_;
  std::unique_ptr<StagedCopy> file_;
#else
  std::FILE* file_ = nullptr;
#endif
  std::uint64_t size_ = 0;
};

HeldOutput::HeldOutput(std::size_t memory_bound) : memory_bound_(memory_bound), chunk_(kChunk) {
  setp(chunk_.data(), chunk_.data() + chunk_.size());
}

HeldOutput::~HeldOutput() = default;

HeldOutput::int_type HeldOutput::overflow(int_type c) {
  Drain();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int HeldOutput::sync() { return 0; }  // held until Release, by design

void HeldOutput::Drain() {
  const auto size = static_cast<std::size_t>(pptr() - pbase());
  if (spill_ == nullptr && memory_.size() + size > memory_bound_) {
    spill_ = std::make_unique<Spill>();
    spill_->Write(memory_.data(), memory_.size());
    std::vector<char>().swap(memory_);
  }
  if (spill_ != nullptr) {
    spill_->Write(pbase(), size);
  } else {
    memory_.insert(memory_.end(), pbase(), pptr());
  }
  setp(chunk_.data(), chunk_.data() + chunk_.size());
}

void HeldOutput::Release(std::ostream& out) {
  Drain();
  if (spill_ != nullptr) {
    spill_->CopyTo(out);
  } else {
    out.write(memory_.data(), static_cast<std::streamsize>(memory_.size()));
  }
}

}  // namespace vemra::tool
