#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/output/output_sink.hpp"

// Writes JSON as it goes, into an output buffer: nothing of the document is
// held here but the nesting. Block containers put each member on a line of
// its own; inline ones (and everything in compact mode) keep their members
// on one line.
namespace vemra::tool {

class JsonWriter {
 public:
  enum class Style { kBlock, kInline };

  explicit JsonWriter(OutputBuffer& out, bool compact = false) : out_(out), compact_(compact) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject(Style style = Style::kBlock) { Open('{', style, true); }
  void EndObject() { Close('}'); }
  void BeginArray(Style style = Style::kBlock) { Open('[', style, false); }
  void EndArray() { Close(']'); }
  // The name of the next member of the current object.
  void Key(std::string_view name);

  // A string, from UTF-8; a byte that is not part of well-formed UTF-8 is
  // written as U+FFFD.
  void String(std::string_view utf8);
  // A number, from its JSON text.
  void Number(std::string_view text);
  void Integer(std::int64_t value);
  void Bool(bool value);

 private:
  struct Level {
    bool object;
    bool block;
    std::size_t members = 0;
  };
  void Open(char bracket, Style style, bool object);
  void Close(char bracket);
  // Separates the next value from the one before it.
  void BeforeValue();
  void NewLine(std::size_t depth);

  OutputBuffer& out_;
  bool compact_;
  bool after_key_ = false;
  std::vector<Level> levels_;
};

// `utf8` as a JSON string literal, quotes included, appended to `out`.
void AppendJsonString(OutputBuffer& out, std::string_view utf8);

}  // namespace vemra::tool
