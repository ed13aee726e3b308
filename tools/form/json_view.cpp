/*
 * Turns one binary record into JSON text while the record is being walked, so no tree of values is
 * built. WriteJsonView opens the envelope and hands a JsonView to WalkRecord, whose callbacks each
 * write their piece to one shared JsonWriter. Calls must nest: an item is entered, its dimensions
 * and elements follow, and it is left again, with a stack of open items telling the element
 * callbacks which array they are in.
 */
#include "tools/form/json_view.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_walker.hpp"
#include "tools/form/json_form.hpp"
#include "tools/form/json_writer.hpp"
#include "tools/form/plain_value.hpp"
#include "tools/text/number_text.hpp"

namespace vemra::tool {
namespace {

using Style = JsonWriter::Style;

bool HoldsTexts(ItemKind kind) {
  return kind == ItemKind::kFixedTexts || kind == ItemKind::kDynamicTexts;
}

// Tests eight bytes at a time, then the remainder singly: 11 bytes take one word and three single
// steps. Empty text counts as ASCII.
bool IsAscii(std::string_view text) {
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  std::size_t at = 0;
  for (; text.size() - at >= 8; at += 8) {
    std::uint64_t word;
    // Copied rather than cast, since the text may start at any alignment.
    std::memcpy(&word, text.data() + at, sizeof word);
    if ((word & kHighs) != 0) return false;
  }
  for (; at < text.size(); ++at) {
    // Where char is signed, 0xE9 would compare as -23 and pass for ASCII without the cast.
    if (static_cast<unsigned char>(text[at]) >= 0x80) return false;
  }
  return true;
}

// A record of texts and numbers only, such as a column label: as an array
// element it takes one line.
bool IsFlat(const RecordLayout& layout) {
  // Only an entry's item can make a record not flat. Its plain fields are not looked at, since
  // even a date or a bit pattern is written inline.
  for (const LayoutEntry& entry : layout.entries) {
    if (entry.kind != ItemKind::kNone && entry.kind != ItemKind::kText) return false;
  }
  return true;
}

class JsonView final : public WalkVisitor {
 public:
  JsonView(JsonWriter& json, const CodePage& code_page) : json_(json), code_page_(code_page) {}

  void Plain(const PlainField& field, const std::byte* bytes, std::uint64_t /*offset*/) {
    json_.Key(field.name);
    if (field.type == FieldType::kInt16 || field.type == FieldType::kInt32) {
      json_.Integer(ReadInteger(field.type, bytes));
      return;
    }
    // Integers have returned by now, so the optional texts of a PlainValue are made for floats and
    // dates only.
    const PlainValue value = ReadPlain(field.type, bytes);
    switch (field.type) {
      case FieldType::kInt16:
      case FieldType::kInt32: break;
      case FieldType::kFloat32:
        if (value.number) {
          json_.Number(*value.number);
        } else {
          Bits(value);
        }
        break;
      case FieldType::kDate:
        if (value.calendar) {
          json_.BeginObject(Style::kInline);
          json_.Key(json_form::kDate);
          json_.String(*value.calendar);
          json_.Key(json_form::kValue);
          // Relies on a date with a calendar text being finite, which is when ReadPlain sets
          // number.
          json_.Number(*value.number);
          json_.EndObject();
        } else {
          Bits(value);
        }
        break;
    }
  }

  void Text(std::span<const std::byte> bytes, std::uint64_t /*offset*/) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // ASCII reads the same in every code page: no decoding then.
    if (IsAscii(raw)) {
      json_.String(raw);
      return;
    }
    text_.clear();
    if (code_page_.Decode(bytes, text_)) {
      json_.String(text_);
      return;
    }
    // Drops whatever the failed Decode left, which would otherwise stand before the escaped text.
    text_.clear();
    code_page_.DecodeEscaped(bytes, text_);
    json_.BeginObject(Style::kInline);
    json_.Key(json_form::kEscaped);
    json_.String(text_);
    json_.EndObject();
  }

  // Writes the key and opens what the kind needs. A single text opens nothing, as Text writes its
  // value; a dynamic array opens only its outer object, and Dimensions opens the element array
  // later.
  void EnterItem(const LayoutEntry& entry, std::uint64_t /*offset*/) {
    // Whether an element record takes one line is a fact of the layout:
    // found once per array, not per element.
    items_.push_back({&entry, HoldsRecords(entry.kind) && IsFlat(*entry.child)});
    json_.Key(entry.name);
    switch (entry.kind) {
      case ItemKind::kNone:
      case ItemKind::kText: break;
      case ItemKind::kRecord:
      case ItemKind::kDynamicTexts:
      case ItemKind::kDynamicRecords: json_.BeginObject(); break;
      case ItemKind::kFixedTexts:
      case ItemKind::kFixedRecords: json_.BeginArray(ElementsStyle(entry)); break;
    }
  }

  void LeaveItem(const LayoutEntry& entry) {
    items_.pop_back();
    switch (entry.kind) {
      case ItemKind::kNone:
      case ItemKind::kText: break;
      case ItemKind::kRecord: json_.EndObject(); break;
      case ItemKind::kFixedTexts:
      case ItemKind::kFixedRecords: json_.EndArray(); break;
      case ItemKind::kDynamicTexts:
      case ItemKind::kDynamicRecords:
        // Closes the Elements array that Dimensions opened, then the object from EnterItem. A
        // dynamic array thus needs its Dimensions call even when it is empty, or the brackets
        // would not match.
        json_.EndArray();
        json_.EndObject();
        break;
    }
  }

  // With no dimensions this still writes an empty list and opens Elements, so both members that
  // the builder requires are there.
  void Dimensions(const LayoutEntry& entry, std::span<const Dimension> dims,
                  std::uint64_t /*elements*/, std::uint64_t /*offset*/, const FieldPath& /*path*/) {
    json_.Key(json_form::kDimensions);
    json_.BeginArray(Style::kInline);
    for (const Dimension& dim : dims) {
      json_.BeginObject(Style::kInline);
      json_.Key(json_form::kCount);
      json_.Integer(dim.count);
      json_.Key(json_form::kLowerBound);
      json_.Integer(dim.lower);
      json_.EndObject();
    }
    json_.EndArray();
    json_.Key(json_form::kElements);
    json_.BeginArray(ElementsStyle(entry));
  }

  void EnterElement(std::uint64_t /*element*/) {
    // Items inside an element are popped before it ends, so the top of the stack is the array
    // itself here and in LeaveElement.
    const Item& array = items_.back();
    if (HoldsRecords(array.entry->kind))
      json_.BeginObject(array.flat_elements ? Style::kInline : Style::kBlock);
  }
  void LeaveElement() {
    if (HoldsRecords(items_.back().entry->kind)) json_.EndObject();
  }

 private:
  static Style ElementsStyle(const LayoutEntry& entry) {
    return HoldsTexts(entry.kind) ? Style::kInline : Style::kBlock;
  }

  // Writes the stored pattern instead of a number, which keeps the exact bits of a NaN.
  void Bits(const PlainValue& value) {
    json_.BeginObject(Style::kInline);
    json_.Key(json_form::kBits);
    json_.String(BitsText(value.bits, value.BitsDigits()));
    json_.EndObject();
  }

  JsonWriter& json_;
  const CodePage& code_page_;
  struct Item {
    // Borrowed from the layout, which must outlive the walk.
    const LayoutEntry* entry;
    bool flat_elements;  // elements are records of one line each
  };
  std::vector<Item> items_;  // as deep as the layouts nest
  // Scratch for decoded text, kept between calls to reuse its memory.
  std::string text_;
};

}  // namespace

// The inner key is the layout's own name, which BuildRecord looks for when it reads the form back.
// If the walk throws, the two closing braces are never written.
std::uint64_t WriteJsonView(ByteSource& source, const RecordLayout& layout,
                            const CodePage& code_page, OutputBuffer& out) {
  JsonWriter json(out);
  json.BeginObject();
  json.Key(json_form::kCodePage);
  json.Integer(code_page.Number());
  json.Key(layout.name);
  json.BeginObject();
  JsonView view(json, code_page);
  const std::uint64_t size = WalkRecord(source, layout, view);
  json.EndObject();
  json.EndObject();
  return size;
}

}  // namespace vemra::tool
