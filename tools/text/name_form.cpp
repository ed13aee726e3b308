/*
 * Writes a file name as a plain JSON string when its bytes decode as UTF-8, and otherwise as an
 * object holding the escaped form, so a reader can tell which of the two needs unescaping.
 */
#include "tools/text/name_form.hpp"

#include <span>

#include "platform/wide_text.hpp"
#include "tools/form/json_form.hpp"
#include "tools/form/json_writer.hpp"
#include "tools/text/code_page.hpp"

namespace vemra::tool {

std::string NameBytes(const Path& name) { return PathToUtf8(name); }

void WriteName(JsonWriter& json, const Path& name) {
  const std::string bytes = NameBytes(name);
  const CodePage& utf8 = *CodePage::Find(CodePage::kUtf8);
  std::string text;
  if (utf8.Decode(std::as_bytes(std::span(bytes.data(), bytes.size())), text)) {
    json.String(text);
    return;
  }
  // A failed Decode may leave part of the text behind.
  text.clear();
  utf8.DecodeEscaped(std::as_bytes(std::span(bytes.data(), bytes.size())), text);
  json.BeginObject(JsonWriter::Style::kInline);
  json.Key(json_form::kEscaped);
  json.String(text);
  json.EndObject();
}

}  // namespace vemra::tool
