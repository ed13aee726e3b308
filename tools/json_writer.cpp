#include "tools/json_writer.hpp"

#include <cstdio>
#include <string>

#include "tools/unicode.hpp"

namespace vemra::tool {

void WriteJsonString(std::ostream& out, std::string_view utf8) {
  std::string text = "\"";
  for (std::size_t at = 0; at < utf8.size();) {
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
  out << text;
}

void JsonWriter::NewLine(std::size_t depth) {
  out_ << '\n';
  for (std::size_t i = 0; i < depth; ++i) out_ << "  ";
}

void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.members++ != 0) out_ << (level.block ? "," : ", ");
  if (level.block) NewLine(levels_.size());
}

void JsonWriter::Key(std::string_view name) {
  BeforeValue();
  WriteJsonString(out_, name);
  out_ << ": ";
  after_key_ = true;
}

void JsonWriter::Open(char bracket, Style style, bool object) {
  BeforeValue();
  out_ << bracket;
  // Inside an inline container everything stays on its line.
  const bool block =
      !compact_ && style == Style::kBlock && (levels_.empty() || levels_.back().block);
  levels_.push_back({object, block});
}

void JsonWriter::Close(char bracket) {
  const Level level = levels_.back();
  levels_.pop_back();
  if (level.block && level.members != 0) NewLine(levels_.size());
  out_ << bracket;
  if (levels_.empty() && !compact_) out_ << '\n';
}

void JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  WriteJsonString(out_, utf8);
}

void JsonWriter::Number(std::string_view text) {
  BeforeValue();
  out_ << text;
}

void JsonWriter::Integer(std::int64_t value) {
  BeforeValue();
  out_ << value;
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ << (value ? "true" : "false");
}

}  // namespace vemra::tool
