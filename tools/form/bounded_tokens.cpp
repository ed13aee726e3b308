/*
 * Passes JSON text on in chunks while a small state machine measures its tokens and throws at one
 * that is too long. A chunk is scanned whole before the reader gets it, so no byte of a refused
 * chunk is handed out. State, length and offsets live in the object because a token may cross from
 * one chunk into the next.
 */
#include "tools/form/bounded_tokens.hpp"

#include <string>

#include "tools/form/record_builder.hpp"

namespace vemra::tool {

BoundedTokens::int_type BoundedTokens::underflow() {
  const std::streamsize got = in_.sgetn(chunk_.data(), static_cast<std::streamsize>(kChunk));
  if (got <= 0) return traits_type::eof();
  const auto size = static_cast<std::size_t>(got);
  Scan(std::span<const char>(chunk_.data(), size));
  setg(chunk_.data(), chunk_.data(), chunk_.data() + size);
  return traits_type::to_int_type(chunk_.front());
}

void BoundedTokens::Scan(std::span<const char> bytes) {
  for (const char c : bytes) {
    switch (state_) {
      case State::kBetween:
      case State::kBare:
        if (c == '"') {
          state_ = State::kString;
          length_ = 0;
          start_ = offset_;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '{' || c == '}' ||
                   c == '[' || c == ']' || c == ',' || c == ':') {
          state_ = State::kBetween;
        } else {
          if (state_ == State::kBetween) {
            length_ = 0;
            start_ = offset_;
          }
          ++length_;
          state_ = State::kBare;
          // 4096 characters pass and the next one throws. The state is set before this, as Refuse
          // picks the limit to report by it.
          if (length_ > kLongestBare) Refuse("a number or a word");
        }
        break;
      case State::kString:
      case State::kEscape:
        // After a backslash the state is kEscape, so the quote in `\"` does not end the string.
        if (state_ == State::kString && c == '"') {
          state_ = State::kBetween;
          break;
        }
        state_ = state_ == State::kString && c == '\\' ? State::kEscape : State::kString;
        if (++length_ > kLongestString) Refuse("a string");
        break;
    }
    ++offset_;
  }
}

[[noreturn]] void BoundedTokens::Refuse(const char* what) const {
  throw BuildError("at byte " + std::to_string(start_) + ": " + what +
                   " longer than any the form has (more than " +
                   std::to_string(state_ == State::kBare ? kLongestBare : kLongestString) +
                   " characters)");
}

}  // namespace vemra::tool
