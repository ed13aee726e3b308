/*
 * Gathers appended text in a fixed buffer and hands it to the derived class's Drain in the order
 * it came. Once a failure is kept, Flush still empties the buffer but skips Drain, so writers can
 * go on appending.
 */
#include "tools/output/output_sink.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace vemra::tool {

void OutputBuffer::Append(std::size_t count, char c) {
  while (count != 0) {
    if (used_ == kCapacity) Flush();
    // At least 1, since a full buffer was just flushed, so the loop ends.
    const std::size_t part = std::min(count, kCapacity - used_);
    std::memset(buffer_.get() + used_, c, part);
    used_ += part;
    count -= part;
  }
  if (c == '\n' && each_line_) Flush();
}

// Reached when the text exceeds the free room. Flushing first keeps the order and leaves room for
// a whole text below kCapacity.
void OutputBuffer::AppendLong(std::string_view text) {
  Flush();
  if (text.size() >= kCapacity) {
    // Straight on: copying it through the buffer would gain nothing.
    if (!failed_) Drain(text);
    return;
  }
  std::memcpy(buffer_.get(), text.data(), text.size());
  used_ = text.size();
}

void OutputBuffer::Flush() {
  if (used_ == 0) return;
  // Emptied first: a drain that throws leaves nothing to hand on twice.
  const std::size_t used = std::exchange(used_, 0);
  if (!failed_) Drain(std::string_view(buffer_.get(), used));
}

void OutputBuffer::Fail(std::string reason) {
  if (failed_) return;
  failed_ = true;
  failure_ = std::move(reason);
}

OutputSink::Handle OutputSink::StandardOutput() { return HandleOf(StandardStream::kOutput); }

OutputSink::Handle OutputSink::StandardError() { return HandleOf(StandardStream::kError); }

void OutputSink::Drain(std::string_view bytes) {
  if (const std::optional<std::string> failure = WriteAll(handle_, bytes)) {
    Fail(failure->empty() ? std::string() : "cannot write " + name_ + ": " + *failure);
  }
}

}  // namespace vemra::tool
