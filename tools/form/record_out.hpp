#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "tools/output/held_output.hpp"
#include "tools/output/output_sink.hpp"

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

// Throws the failure `out` keeps, so that the build stops at the first.
inline void ThrowIfFailed(const OutputBuffer& out) {
  if (out.Failed()) throw FileError(out.Failure());
}

// The record's output.
class RecordOut final : public Out {
 public:
  explicit RecordOut(OutputBuffer& out) : out_(out) {}
  void Bytes(std::span<const std::byte> bytes) override {
    out_.Append(bytes);
    ThrowIfFailed(out_);
  }
  // The envelope's order puts the code page before the record's first text.
  void PendingText(std::string_view /*path*/, std::string_view /*escaped*/) override {
    throw std::logic_error("a text without its code page reached the record");
  }
  void Flush() {
    out_.Flush();
    ThrowIfFailed(out_);
  }

 private:
  OutputBuffer& out_;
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
    Hold(path.substr(kept));
    Length(escaped.size());
    Hold(escaped);
    last_path_.assign(path);
  }
  // Everything given is in `held()`.
  HeldOutput& Held() {
    EndRun();
    held_.Flush();
    ThrowIfFailed(held_);
    return held_;
  }

 private:
  static constexpr std::size_t kRun = 16 * 1024;
  static constexpr std::size_t kInMemory = 64 * 1024;

  void EndRun() {
    if (run_.empty()) return;
    Tag(kBytesTag, run_.size());
    Hold(std::string_view(reinterpret_cast<const char*>(run_.data()), run_.size()));
    run_.clear();
  }
  void Tag(char tag, std::size_t length) {
    held_.Append(tag);
    Length(length);
  }
  void Length(std::size_t length) {
    std::array<char, 4> bytes{};
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    Hold(std::string_view(bytes.data(), bytes.size()));
  }
  void Hold(std::string_view bytes) {
    held_.Append(bytes);
    ThrowIfFailed(held_);
  }

  std::vector<std::byte> run_;
  std::string last_path_;  // of the last text held
  HeldOutput held_{kInMemory};
};

}  // namespace vemra::tool
