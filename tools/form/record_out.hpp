#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "records/byte_stream.hpp"
#include "tools/output/spill_buffer.hpp"

// Where the builder's bytes go as it reads the JSON (tools/form/record_builder.hpp).
namespace vemra::tool {

// Where the bytes of a value go: the record's own output, or a segment that
// holds a member given before those that precede it in the file.
class Out {
 public:
  virtual ~Out() = default;
  virtual void Bytes(std::span<const std::byte> bytes) = 0;
  // A text read before the code page that encodes it is known, in its
  // escaped form, with the JSON path that a failure to encode it names.
  virtual void PendingText(std::string_view path, std::string_view escaped) = 0;
};

// The record's output, a chunk at a time.
class RecordOut final : public Out {
 public:
  explicit RecordOut(ByteSink& sink) : sink_(sink) { chunk_.reserve(kChunk); }
  void Bytes(std::span<const std::byte> bytes) override {
    if (chunk_.size() + bytes.size() > kChunk) Flush();
    if (bytes.size() >= kChunk) {
      sink_.Write(bytes);
    } else {
      chunk_.insert(chunk_.end(), bytes.begin(), bytes.end());
    }
  }
  // The envelope's order puts the code page before the record's first text.
  void PendingText(std::string_view /*path*/, std::string_view /*escaped*/) override {
    throw std::logic_error("a text without its code page reached the record");
  }
  void Flush() {
    if (!chunk_.empty()) sink_.Write(chunk_);
    chunk_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  ByteSink& sink_;
  std::vector<std::byte> chunk_;
};

// The bytes of a member given early, held until the members before it are
// done: a run of bytes at a time, and texts still to be encoded, each a
// tagged piece: 'B', a 4-byte length and the bytes; or 'T', how many
// characters of the previous text's path its own path keeps (4 bytes), then
// the rest of its path and its escaped form, each after its 4-byte length.
// Memory stays within a small bound; beyond it the segment goes to a
// scratch file.
class Segment final : public Out {
 public:
  static constexpr char kBytesTag = 'B';
  static constexpr char kTextTag = 'T';

  void Bytes(std::span<const std::byte> bytes) override {
    if (run_.size() + bytes.size() > kRun) EndRun();
    run_.insert(run_.end(), bytes.begin(), bytes.end());
    if (run_.size() >= kRun) EndRun();
  }
  void PendingText(std::string_view path, std::string_view escaped) override {
    EndRun();
    std::size_t kept = 0;
    while (kept < path.size() && kept < last_path_.size() && path[kept] == last_path_[kept]) {
      ++kept;
    }
    Tag(kTextTag, kept);
    Length(path.size() - kept);
    held_.Write(std::as_bytes(std::span(path.substr(kept))));
    Length(escaped.size());
    held_.Write(std::as_bytes(std::span(escaped)));
    last_path_.assign(path);
  }
  // Everything given is in `held()`.
  SpillBuffer& Held() {
    EndRun();
    return held_;
  }

 private:
  static constexpr std::size_t kRun = 16 * 1024;
  static constexpr std::size_t kInMemory = 64 * 1024;

  void EndRun() {
    if (run_.empty()) return;
    Tag(kBytesTag, run_.size());
    held_.Write(run_);
    run_.clear();
  }
  void Tag(char tag, std::size_t length) {
    const std::byte byte{static_cast<unsigned char>(tag)};
    held_.Write(std::span(&byte, 1));
    Length(length);
  }
  void Length(std::size_t length) {
    std::array<std::byte, 4> bytes{};
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = std::byte((length >> (8 * i)) & 0xFF);
    held_.Write(bytes);
  }

  std::vector<std::byte> run_;
  std::string last_path_;  // of the last text held
  SpillBuffer held_{kInMemory};
};

}  // namespace vemra::tool
