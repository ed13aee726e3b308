#include "tools/held_output.hpp"

#include <cstring>
#include <filesystem>
#include <span>

namespace vemra::tool {

namespace {

std::span<const std::byte> AsBytes(const char* data, std::size_t size) {
  return {reinterpret_cast<const std::byte*>(data), size};
}

}  // namespace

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
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    spill_ = NativeFileSystem().CreateNew((folder / "vemra-output").native());
    spill_->Contents().WriteAt(0, AsBytes(memory_.data(), memory_.size()));
    spilled_ = memory_.size();
    std::vector<char>().swap(memory_);
  }
  if (spill_ != nullptr) {
    spill_->Contents().WriteAt(spilled_, AsBytes(pbase(), size));
    spilled_ += size;
  } else {
    memory_.insert(memory_.end(), pbase(), pptr());
  }
  setp(chunk_.data(), chunk_.data() + chunk_.size());
}

void HeldOutput::Release(std::ostream& out) {
  Drain();
  if (spill_ == nullptr) {
    out.write(memory_.data(), static_cast<std::streamsize>(memory_.size()));
    return;
  }
  File& file = spill_->Contents();
  std::vector<std::byte> buffer(kChunk);
  for (std::uint64_t offset = 0; offset < spilled_;) {
    const std::size_t got = file.ReadAt(offset, buffer);
    if (got == 0) {
      throw FileError("the held output ends early at byte " + std::to_string(offset) + " of " +
                      std::to_string(spilled_));
    }
    out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(got));
    offset += got;
  }
}

}  // namespace vemra::tool
