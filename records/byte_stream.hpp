#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// What the record reader pulls bytes from and the writer pushes them to. Files
// and memory both fit behind these, so the decoder never sees where its bytes
// live and never needs the whole input at once.
namespace vemra {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next bytes of the input; empty once the input is used up. The view
  // stays valid until the next call.
  virtual std::span<const std::byte> Next() = 0;
  // Bytes of the input that Next() has not handed out yet.
  virtual std::uint64_t Remaining() const = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::span<const std::byte> bytes) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
  std::span<const std::byte> Next() override {
    auto all = bytes_;
    bytes_ = {};
    return all;
  }
  std::uint64_t Remaining() const override { return bytes_.size(); }

 private:
  std::span<const std::byte> bytes_;
};

class VectorSink final : public ByteSink {
 public:
  void Write(std::span<const std::byte> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  std::vector<std::byte>& Bytes() { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

}  // namespace vemra
