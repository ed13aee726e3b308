#include "tools/json_writer.hpp"

#include <charconv>
#include <cstdio>

#include "tools/unicode.hpp"

namespace vemra::tool {
namespace {

// Bytes that go into a JSON string as they are: printable ASCII but the
// quote and the backslash.
constexpr bool IsPlain(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

// The buffer goes to the stream once it holds this much.
constexpr std::size_t kFlushAt = 64 * 1024;

}  // namespace

void AppendJsonString(std::string& text, std::string_view utf8) {
  text += '"';
  for (std::size_t at = 0; at < utf8.size();) {
    // A run that needs no escaping goes in one piece.
    std::size_t run = at;
    while (run < utf8.size() && IsPlain(static_cast<unsigned char>(utf8[run]))) ++run;
    text.append(utf8.substr(at, run - at));
    at = run;
    if (at == utf8.size()) break;
    const std::size_t start = at;
    const std::optional<char32_t> c = NextUtf8(utf8, at);
    if (!c) {
      text += "\xEF\xBF\xBD";  // U+FFFD
      ++at;
      continue;
    }
    switch (*c) {
      case '"': text += "\\\""; break;
      case '\\': text += "\\\\"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      case '\b': text += "\\b"; break;
      case '\f': text += "\\f"; break;
      default:
        // C0 and C1 controls and DEL, which a terminal would not show.
        if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
          char escape[16];
          std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(*c));
          text += escape;
        } else {
          text.append(utf8.substr(start, at - start));
        }
    }
  }
  text += '"';
}

void JsonWriter::Flush() {
  if (buffer_.empty()) return;
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
}

void JsonWriter::Wrote() {
  if (buffer_.size() >= kFlushAt) Flush();
}

void JsonWriter::NewLine(std::size_t depth) {
  buffer_ += '\n';
  buffer_.append(2 * depth, ' ');
}

void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.members++ != 0) buffer_ += level.block ? "," : ", ";
  if (level.block) NewLine(levels_.size());
}

void JsonWriter::Key(std::string_view name) {
  BeforeValue();
  AppendJsonString(buffer_, name);
  buffer_ += ": ";
  after_key_ = true;
}

void JsonWriter::Open(char bracket, Style style, bool object) {
  BeforeValue();
  buffer_ += bracket;
  // Inside an inline container everything stays on its line.
  const bool block =
      !compact_ && style == Style::kBlock && (levels_.empty() || levels_.back().block);
  levels_.push_back({object, block});
}

void JsonWriter::Close(char bracket) {
  const Level level = levels_.back();
  levels_.pop_back();
  if (level.block && level.members != 0) NewLine(levels_.size());
  buffer_ += bracket;
  if (levels_.empty() && !compact_) buffer_ += '\n';
  Wrote();
}

void JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  AppendJsonString(buffer_, utf8);
  Wrote();
}

void JsonWriter::Number(std::string_view text) {
  BeforeValue();
  buffer_ += text;
  Wrote();
}

void JsonWriter::Integer(std::int64_t value) {
  BeforeValue();
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  buffer_.append(digits, end);
  Wrote();
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  buffer_ += value ? "true" : "false";
  Wrote();
}

}  // namespace vemra::tool
