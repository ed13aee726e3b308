// JSON strings as the writer escapes them, against a byte-at-a-time
// reference: the writer tests eight bytes at once and fills its output's
// buffer in place, so every byte is tried at every position of
// short and long strings, and at every distance from the end of the buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/wide_text.hpp"
#include "tools/form/json_writer.hpp"
#include "tools/output/output_sink.hpp"

namespace vemra::test {
namespace {

std::string Reference(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t start = at;
    const std::optional<char32_t> c = NextUtf8(utf8, at);
    if (!c) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else if (*c == '"' || *c == '\\') {
      out += '\\';
      out += static_cast<char>(*c);
    } else if (*c == '\n' || *c == '\r' || *c == '\t' || *c == '\b' || *c == '\f') {
      out += *c == '\n'   ? "\\n"
             : *c == '\r' ? "\\r"
             : *c == '\t' ? "\\t"
             : *c == '\b' ? "\\b"
                          : "\\f";
    } else if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
      char code[16];  // room for any unsigned, as the compiler counts
      std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(*c));
      out += code;
    } else {
      out.append(utf8.substr(start, at - start));
    }
  }
  return out + '"';
}

std::string Written(std::string_view utf8, std::size_t before = 0) {
  tool::StringOutput out;
  out.Append(before, '.');
  tool::AppendJsonString(out, utf8);
  return out.Text().substr(before);
}

TEST(JsonString, EveryByteAtEveryPosition) {
  // Every byte, and whole characters of two to four bytes.
  std::vector<std::string> specials = {"\xC3\xA9", "\xC2\x85", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (int byte = 0; byte < 256; ++byte) specials.emplace_back(1, static_cast<char>(byte));
  for (const std::string& special : specials) {
    for (std::size_t length = 0; length <= 20; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string text(length, 'a');
        text.insert(at, special);
        ASSERT_EQ(Written(text), Reference(text)) << "length " << length << ", at " << at;
      }
    }
  }
}

TEST(JsonString, AcrossTheEndOfTheBuffer) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += i % 7 == 0 ? "\"\x01\xC3\xA9" : "ab";
  for (std::size_t left = 0; left <= 24; ++left) {
    const std::size_t before = tool::OutputBuffer::kCapacity - left;
    ASSERT_EQ(Written(text, before), Reference(text)) << left << " bytes left";
    ASSERT_EQ(Written("short", before), "\"short\"") << left << " bytes left";
  }
}

}  // namespace
}  // namespace vemra::test
