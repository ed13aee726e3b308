#include "tools/form/tree_view.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/wide_text.hpp"
#include "records/record_walker.hpp"
#include "tools/form/plain_value.hpp"
#include "tools/output/output_sink.hpp"
#include "tools/text/number_text.hpp"

namespace vemra::tool {

// A byte that a text shows as it is, in every code page.
bool IsPlain(char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

void AppendQuotedText(OutputBuffer& out, std::span<const std::byte> bytes,
                      const CodePage& code_page, std::string& escaped) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  out.Append('"');
  if (std::all_of(raw.begin(), raw.end(), IsPlain)) {
    out.Append(raw);
    out.Append('"');
    return;
  }
  escaped.clear();
  code_page.DecodeEscaped(bytes, escaped);
  for (std::size_t at = 0; at < escaped.size(); ++at) {
    const auto c = static_cast<unsigned char>(escaped[at]);
    if (c == '\\') {  // "\\\\" or "\\xHH", already as the tree shows them
      const std::size_t length = escaped[at + 1] == 'x' ? 4 : 2;
      out.Append(std::string_view(escaped).substr(at, length));
      at += length - 1;
    } else if (c == '"') {
      out.Append("\\\"");
    } else if (c == '\n') {
      out.Append("\\n");
    } else if (c == '\t') {
      out.Append("\\t");
    } else if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04X", c);
      out.Append(code);
    } else if (c == 0xC2 && at + 1 < escaped.size() &&
               static_cast<unsigned char>(escaped[at + 1]) <= 0x9F) {  // a C1 control
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned char>(escaped[at + 1]));
      out.Append(code);
      ++at;
    } else {
      out.Append(static_cast<char>(c));
    }
  }
  out.Append('"');
}

std::string QuotedText(std::span<const std::byte> bytes, const CodePage& code_page) {
  StringOutput out;
  std::string escaped;
  AppendQuotedText(out, bytes, code_page, escaped);
  return out.Text();
}

std::string LineSafe(std::string_view utf8) {
  bool safe = utf8.empty() || utf8.front() != '"';
  for (std::size_t at = 0; safe && at < utf8.size();) {
    const std::optional<char32_t> c = NextUtf8(utf8, at);
    safe = c && *c >= 0x20 && !(*c >= 0x7F && *c <= 0x9F);
  }
  if (safe) return std::string(utf8);
  return QuotedText(std::as_bytes(std::span(utf8.data(), utf8.size())),
                    *CodePage::Find(CodePage::kUtf8));
}

std::string NameSafe(std::string_view name) {
  bool forged = false;
  for (std::size_t at = name.find(": "); !forged && at != std::string_view::npos;
       at = name.find(": ", at + 1)) {
    forged = at + 2 < name.size() && name[at + 2] >= '0' && name[at + 2] <= '9';
  }
  if (!forged) return LineSafe(name);
  return QuotedText(std::as_bytes(std::span(name.data(), name.size())),
                    *CodePage::Find(CodePage::kUtf8));
}

namespace {

// Where the field column and the value column start.
constexpr std::size_t kOffsetWidth = 8;
constexpr std::size_t kFieldWidth = 32;

std::string PlainText(const PlainValue& value) {
  switch (value.type) {
    case FieldType::kInt16:
    case FieldType::kInt32: return std::to_string(value.integer);
    case FieldType::kFloat32:
      if (value.number) return *value.number;
      break;
    case FieldType::kDate:
      if (value.calendar) return *value.calendar + " (" + *value.number + ")";
      if (value.number) {
        return *value.number + ", no calendar form (bits " +
               BitsText(value.bits, value.BitsDigits()) + ")";
      }
      break;
  }
  // Not a number: the sign bit and the fraction tell an infinity from a NaN.
  const bool negative = (value.bits >> (value.BitsDigits() * 4 - 1)) != 0;
  const std::uint64_t fraction =
      value.type == FieldType::kDate ? value.bits & 0xFFFFFFFFFFFFFull : value.bits & 0x7FFFFF;
  const std::string name = fraction != 0 ? "NaN" : negative ? "-Infinity" : "+Infinity";
  return name + " (bits " + BitsText(value.bits, value.BitsDigits()) + ")";
}

std::string DimensionsText(std::span<const Dimension> dims, std::uint64_t elements) {
  if (dims.empty()) return "not dimensioned";
  std::string out = std::to_string(dims.size()) + (dims.size() == 1 ? " dimension" : " dimensions");
  for (const Dimension& dim : dims) {
    out +=
        " (count " + std::to_string(dim.count) + ", lower bound " + std::to_string(dim.lower) + ")";
  }
  out += ": ";
  out += elements == 0   ? std::string("no elements")
         : elements == 1 ? std::string("1 element")
                         : std::to_string(elements) + " elements";
  return out;
}

class TreeView final : public WalkVisitor {
 public:
  TreeView(OutputBuffer& out, const CodePage& code_page) : out_(out), code_page_(code_page) {}

  void Plain(const PlainField& field, const std::byte* bytes, std::uint64_t offset) {
    FlushElement(offset);
    Line(offset, field.name, PlainText(ReadPlain(field.type, bytes)));
  }

  void Text(std::span<const std::byte> bytes, std::uint64_t offset) {
    LineStart(offset, text_label_);
    AppendQuotedText(out_, bytes, code_page_, escaped_);
    out_.Append('\n');
  }

  void EnterItem(const LayoutEntry& entry, std::uint64_t offset) {
    FlushElement(offset);
    arrays_.push_back({&entry});
    switch (entry.kind) {
      case ItemKind::kNone: break;
      case ItemKind::kText: text_label_ = entry.name; break;
      case ItemKind::kRecord: Open(offset, entry.name, entry.child->name); break;
      case ItemKind::kFixedTexts:
        Open(offset, entry.name, std::to_string(entry.count) + " texts");
        break;
      case ItemKind::kFixedRecords:
        Open(offset, entry.name, std::to_string(entry.count) + " " + entry.child->name);
        break;
      case ItemKind::kDynamicTexts:
      case ItemKind::kDynamicRecords: break;  // its line comes with its dimensions
    }
  }

  void LeaveItem(const LayoutEntry& entry) {
    arrays_.pop_back();
    if (entry.kind != ItemKind::kText) --depth_;
  }

  void Dimensions(const LayoutEntry& entry, std::span<const Dimension> dims, std::uint64_t elements,
                  std::uint64_t offset, const FieldPath& /*path*/) {
    arrays_.back().dimensions = dims.size();
    arrays_.back().first = dims.empty() ? 0 : dims.front().lower;
    Open(offset, entry.name, DimensionsText(dims, elements));
  }

  void EnterElement(std::uint64_t element) {
    const Array& array = arrays_.back();
    std::string label = ElementLabel(array.dimensions, array.first, element);
    if (HoldsRecords(array.entry->kind)) {
      // Its offset is that of its first item, which comes next.
      pending_element_ = std::move(label);
    } else {
      text_label_ = std::move(label);
    }
  }

  void LeaveElement() {
    if (HoldsRecords(arrays_.back().entry->kind)) --depth_;
  }

 private:
  struct Array {
    const LayoutEntry* entry;
    std::size_t dimensions = 1;  // fixed arrays count from 0
    std::int64_t first = 0;
  };

  void FlushElement(std::uint64_t offset) {
    if (pending_element_.empty()) return;
    Open(offset, pending_element_, arrays_.back().entry->child->name);
    pending_element_.clear();
  }

  void Open(std::uint64_t offset, const std::string& label, const std::string& value) {
    Line(offset, label, value);
    ++depth_;
  }

  void Line(std::uint64_t offset, const std::string& label, const std::string& value) {
    LineStart(offset, label);
    out_.Append(value);
    out_.Append('\n');
  }

  // The offset, right-aligned, and the label indented by the depth, padded
  // to where the value starts.
  void LineStart(std::uint64_t offset, const std::string& label) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, offset);
    const auto width = static_cast<std::size_t>(end - digits);
    if (width < kOffsetWidth) out_.Append(kOffsetWidth - width, ' ');
    out_.Append(std::string_view(digits, width));
    out_.Append(2 + 2 * depth_, ' ');
    out_.Append(label);
    const std::size_t used = std::max(width, kOffsetWidth) + 2 + 2 * depth_ + label.size();
    const std::size_t column = kOffsetWidth + 2 + kFieldWidth;
    out_.Append(used < column ? column - used : 1, ' ');
  }

  OutputBuffer& out_;
  const CodePage& code_page_;
  std::vector<Array> arrays_;  // the items entered, innermost last
  std::size_t depth_ = 0;
  std::string text_label_;
  std::string pending_element_;
  std::string escaped_;  // one buffer for every text: a record may have millions
};

}  // namespace

std::uint64_t WriteTreeView(ByteSource& source, const RecordLayout& layout,
                            const CodePage& code_page, OutputBuffer& out) {
  out << "  offset  field";
  out.Append(kFieldWidth - 5, ' ');
  out << "value\n";
  TreeView view(out, code_page);
  return WalkRecord(source, layout, view);
}

}  // namespace vemra::tool
