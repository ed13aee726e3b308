#pragma once

#include <cstdint>
#include <span>
#include <streambuf>
#include <vector>

namespace vemra::tool {

// Hands the parser its input a chunk at a time and refuses a token longer
// than any the form has, before the parser holds it: the parser keeps a whole
// string or number in memory, and nothing else bounds its length.
class BoundedTokens final : public std::streambuf {
 public:
  explicit BoundedTokens(std::streambuf& in) : in_(in), chunk_(kChunk) {}

  // A text is at most 65535 bytes, each at most 4 characters in its JSON
  // ("\\x81" in an escaped text) and each character \uXXXX at worst.
  static constexpr std::uint64_t kLongestString = 65535 * 4 * 6 + 64;
  // Numbers and the literals: far past the 17 digits a double needs, and
  // still a constant.
  static constexpr std::uint64_t kLongestBare = 4096;

 protected:
  int_type underflow() override;

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  enum class State : std::uint8_t { kBetween, kBare, kString, kEscape };

  void Scan(std::span<const char> bytes);
  [[noreturn]] void Refuse(const char* what) const;

  std::streambuf& in_;
  std::vector<char> chunk_;
  State state_ = State::kBetween;
  std::uint64_t length_ = 0;  // of the token being read
  std::uint64_t start_ = 0;   // where it began
  std::uint64_t offset_ = 0;  // of the byte being scanned
};

}  // namespace vemra::tool
