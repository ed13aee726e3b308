/*
 * Converts floating-point values and bit patterns to text and back; the parsers accept a text only
 * when all of it is used.
 */
#include "tools/text/number_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace vemra::tool {
namespace {

template <class T>
std::string Shortest(T value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  std::string out(text, error == std::errc() ? end : text);
  // Only the exact text "-0" is changed; "-0.5" stays.
  if (out == "-0") out = "-0.0";
  return out;
}

template <class T>
std::optional<T> Parse(std::string_view text) {
  T value{};
  const char* const end = text.data() + text.size();
  // from_chars takes no leading '+', and JSON has none.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars also reads "inf" and "nan", which isfinite turns away.
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string ShortestText(float value) { return Shortest(value); }
std::string ShortestText(double value) { return Shortest(value); }

std::optional<float> ParseFloat(std::string_view text) { return Parse<float>(text); }
std::optional<double> ParseDouble(std::string_view text) { return Parse<double>(text); }

std::string BitsText(std::uint64_t bits, int digits) {
  std::string out = "0x";
  // Takes four bits at a time from the top, keeping leading zeros: 0x1A with 8 digits gives
  // "0x0000001A". `digits` may be at most 16, or the shift would reach the width of `bits`.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += "0123456789ABCDEF"[(bits >> shift) & 0xF];
  }
  return out;
}

std::optional<std::uint64_t> ParseBits(std::string_view text, int digits) {
  // The exact length keeps out shortened patterns, which from_chars would accept.
  if (text.size() != static_cast<std::size_t>(digits) + 2 ||
      !(text.starts_with("0x") || text.starts_with("0X"))) {
    return std::nullopt;
  }
  std::uint64_t bits = 0;
  const auto [stop, error] = std::from_chars(text.data() + 2, text.data() + text.size(), bits, 16);
  if (error != std::errc() || stop != text.data() + text.size()) return std::nullopt;
  return bits;
}

}  // namespace vemra::tool
