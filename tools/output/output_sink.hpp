#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/standard_streams.hpp"

// Where every output of the tool goes: a plain buffer that the writers (the
// views, the builder, the commands' lines) append to without a stream's cost
// per call, and a drain that hands it on in large pieces: to a stream the
// process was given (OutputSink), a string (StringOutput), held output
// (HeldOutput), or the file a user named (WriteOutput). A drain that fails
// either keeps the failure (the first one, with the system's reason), after
// which later text is dropped, so that a command can finish its work and
// then say, once, why its output is incomplete; or throws, which the writer
// appending then sees.
namespace vemra::tool {

class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = 64 * 1024;

  // When the buffer is handed on: once full (and on Flush), or, for lines
  // that someone may be waiting for (standard error), also at each line's end.
  enum class Flushing { kWhenFull, kEachLine };

  // Left unzeroed: a short run touches only the pages it writes.
  explicit OutputBuffer(Flushing flushing = Flushing::kWhenFull)
      : buffer_(std::make_unique_for_overwrite<char[]>(kCapacity)),
        each_line_(flushing == Flushing::kEachLine) {}
  virtual ~OutputBuffer() = default;
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void Append(std::string_view text) {
    if (text.size() <= kCapacity - used_) {
      if (!text.empty()) std::memcpy(buffer_.get() + used_, text.data(), text.size());
      used_ += text.size();
    } else {
      AppendLong(text);
    }
    if (each_line_ && text.find('\n') != std::string_view::npos) Flush();
  }
  void Append(char c) {
    if (used_ == kCapacity) Flush();
    buffer_[used_++] = c;
    if (c == '\n' && each_line_) Flush();
  }
  void Append(std::size_t count, char c);
  void Append(std::span<const std::byte> bytes) {
    Append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  OutputBuffer& operator<<(std::string_view text) {
    Append(text);
    return *this;
  }
  OutputBuffer& operator<<(char c) {
    Append(c);
    return *this;
  }
  template <std::integral Number>
  requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) OutputBuffer& operator<<(
      Number value) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    return *this;
  }

  // Hands on what is buffered.
  void Flush();

  // For writers that fill the buffer themselves: at least `size` bytes
  // (at most kCapacity) free from the returned pointer up to RoomEnd();
  // what was written there counts once Commit is given its end.
  char* Room(std::size_t size) {
    if (size > kCapacity - used_) Flush();
    return buffer_.get() + used_;
  }
  const char* RoomEnd() const { return buffer_.get() + kCapacity; }
  void Commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }

  // Whether a piece could not be handed on; the reason, as "cannot write
  // <what>: <why>", is empty when the failure is one to pass over in
  // silence (the reader of a pipe went away).
  bool Failed() const { return failed_; }
  const std::string& Failure() const { return failure_; }

 protected:
  // Takes one piece; calls Fail, or throws, when it cannot.
  virtual void Drain(std::string_view bytes) = 0;
  // Keeps the first failure; nothing is handed on after it.
  void Fail(std::string reason);

 private:
  void AppendLong(std::string_view text);

  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool each_line_;
  bool failed_ = false;
  std::string failure_;
};

// A file the process was given, such as standard output, written with the
// system's own call (write, WriteFile). `name` is how a failure names it:
// "standard output".
class OutputSink final : public OutputBuffer {
 public:
  using Handle = StreamHandle;
  OutputSink(Handle handle, std::string name, Flushing flushing = Flushing::kWhenFull)
      : OutputBuffer(flushing), handle_(handle), name_(std::move(name)) {}
  ~OutputSink() override { Flush(); }

  // The process's standard output and standard error.
  static Handle StandardOutput();
  static Handle StandardError();

 protected:
  void Drain(std::string_view bytes) override;

 private:
  Handle handle_;
  std::string name_;
};

// Text kept in memory, for whoever wants it as a string.
class StringOutput final : public OutputBuffer {
 public:
  const std::string& Text() {
    Flush();
    return text_;
  }

 protected:
  void Drain(std::string_view bytes) override { text_.append(bytes); }

 private:
  std::string text_;
};

}  // namespace vemra::tool
