#include "tools/form/record_columns.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "records/record_walker.hpp"
#include "tools/form/json_form.hpp"
#include "tools/form/json_writer.hpp"
#include "tools/form/plain_value.hpp"
#include "tools/text/number_text.hpp"

namespace vemra::tool {

constexpr std::string_view kElementsMark = "[]";

// One level of the selected paths: a field's name, or "[]" for an array's
// elements. A node with a column holds its value (or its count, for an
// array); only selected paths have nodes, so the walk passes everything
// else at the cost of one null test.
struct RowReader::Node {
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> children;
  int column = -1;
  bool list = false;  // the values of many elements

  const Node* Child(std::string_view name) const {
    for (const auto& [key, child] : children) {
      if (key == name) return child.get();
    }
    return nullptr;
  }
  Node& Add(std::string_view name) {
    for (auto& [key, child] : children) {
      if (key == name) return *child;
    }
    children.emplace_back(std::string(name), std::make_unique<Node>());
    return *children.back().second;
  }
};

namespace {

// Every path of `layout` below `prefix`; `in_elements` once inside an array.
void AllPaths(const RecordLayout& layout, const std::string& prefix, bool in_elements,
              std::vector<std::pair<std::string, bool>>& out) {
  for (const LayoutEntry& entry : layout.entries) {
    for (const PlainField& field : entry.plain) out.emplace_back(prefix + field.name, in_elements);
    if (entry.kind == ItemKind::kNone) continue;
    const std::string path = prefix + entry.name;
    switch (entry.kind) {
      case ItemKind::kNone: break;
      case ItemKind::kText: out.emplace_back(path, in_elements); break;
      case ItemKind::kRecord: AllPaths(*entry.child, path + '.', in_elements, out); break;
      case ItemKind::kFixedTexts:
      case ItemKind::kDynamicTexts:
        out.emplace_back(path, in_elements);
        out.emplace_back(path + std::string(kElementsMark), true);
        break;
      case ItemKind::kFixedRecords:
      case ItemKind::kDynamicRecords:
        out.emplace_back(path, in_elements);
        AllPaths(*entry.child, path + std::string(kElementsMark) + '.', true, out);
        break;
    }
  }
}

std::vector<std::pair<std::string, bool>> AllPaths(const RecordLayout& layout) {
  std::vector<std::pair<std::string, bool>> paths;
  AllPaths(layout, "", false, paths);
  return paths;
}

// "Cages[].SubjectID" as "Cages", "[]", "SubjectID".
std::vector<std::string_view> Steps(std::string_view path) {
  std::vector<std::string_view> steps;
  while (!path.empty()) {
    const std::size_t dot = path.find('.');
    std::string_view name = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    const bool elements = name.ends_with(kElementsMark);
    if (elements) name.remove_suffix(kElementsMark.size());
    steps.push_back(name);
    if (elements) steps.push_back(kElementsMark);
  }
  return steps;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// An output buffer that appends to a string chosen for each value.
class StringTarget final : public OutputBuffer {
 public:
  // Appends what `write` writes to `target`.
  template <class Write>
  void Into(std::string& target, Write&& write) {
    target_ = &target;
    {
      JsonWriter writer(*this, /*compact=*/true);
      write(writer);
    }
    Flush();
    target_ = nullptr;
  }

 protected:
  void Drain(std::string_view bytes) override {
    if (target_ != nullptr) target_->append(bytes);
  }

 private:
  std::string* target_ = nullptr;
};

class RowVisitor final : public WalkVisitor {
 public:
  RowVisitor(const RowReader::Node& root, const CodePage& code_page, std::vector<Cell>& cells,
             StringTarget& target)
      : code_page_(code_page), cells_(cells), target_(target) {
    stack_.push_back(&root);
  }

  void Plain(const PlainField& field, const std::byte* bytes, std::uint64_t /*offset*/) {
    const RowReader::Node* node = Top() == nullptr ? nullptr : Top()->Child(field.name);
    if (node == nullptr || node->column < 0) return;
    const PlainValue value = ReadPlain(field.type, bytes);
    std::string json;
    std::string text;
    target_.Into(json, [&](JsonWriter& writer) {
      switch (field.type) {
        case FieldType::kInt16:
        case FieldType::kInt32:
          writer.Integer(value.integer);
          text = std::to_string(value.integer);
          break;
        case FieldType::kFloat32:
          if (value.number) {
            writer.Number(*value.number);
            text = *value.number;
          } else {
            Bits(writer, value, text);
          }
          break;
        case FieldType::kDate:
          if (value.calendar) {
            writer.BeginObject();
            writer.Key(json_form::kDate);
            writer.String(*value.calendar);
            writer.Key(json_form::kValue);
            writer.Number(*value.number);
            writer.EndObject();
            text = *value.calendar;
          } else {
            Bits(writer, value, text);
          }
          break;
      }
    });
    Put(*node, json, text);
  }

  void Text(std::span<const std::byte> bytes, std::uint64_t /*offset*/) {
    const RowReader::Node* node = Top();
    if (node == nullptr || node->column < 0) return;
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string json;
    std::string text;
    bool escaped = false;
    if (IsAscii(raw)) {
      text = raw;
    } else if (!code_page_.Decode(bytes, text)) {
      text.clear();
      code_page_.DecodeEscaped(bytes, text);
      escaped = true;
    }
    target_.Into(json, [&](JsonWriter& writer) {
      if (escaped) {
        writer.BeginObject();
        writer.Key(json_form::kEscaped);
        writer.String(text);
        writer.EndObject();
      } else {
        writer.String(text);
      }
    });
    Put(*node, json, text);
  }

  void EnterItem(const LayoutEntry& entry, std::uint64_t /*offset*/) {
    const RowReader::Node* node = Top() == nullptr ? nullptr : Top()->Child(entry.name);
    stack_.push_back(node);
    if (node != nullptr && node->column >= 0 &&
        (entry.kind == ItemKind::kFixedTexts || entry.kind == ItemKind::kFixedRecords)) {
      Count(*node, entry.count);
    }
  }
  void LeaveItem(const LayoutEntry& /*entry*/) { stack_.pop_back(); }

  void Dimensions(const LayoutEntry& /*entry*/, std::span<const Dimension> /*dims*/,
                  std::uint64_t elements, std::uint64_t /*offset*/, const FieldPath& /*path*/) {
    if (Top() != nullptr && Top()->column >= 0) Count(*Top(), elements);
  }

  void EnterElement(std::uint64_t /*element*/) {
    stack_.push_back(Top() == nullptr ? nullptr : Top()->Child(kElementsMark));
  }
  void LeaveElement() { stack_.pop_back(); }

 private:
  const RowReader::Node* Top() const { return stack_.back(); }

  static void Bits(JsonWriter& writer, const PlainValue& value, std::string& text) {
    text = BitsText(value.bits, value.BitsDigits());
    writer.BeginObject();
    writer.Key(json_form::kBits);
    writer.String(text);
    writer.EndObject();
  }

  void Count(const RowReader::Node& node, std::uint64_t count) {
    const std::string digits = std::to_string(count);
    Put(node, digits, digits);
  }

  void Put(const RowReader::Node& node, const std::string& json, const std::string& text) {
    Cell& cell = cells_[static_cast<std::size_t>(node.column)];
    if (!node.list) {
      cell.json = json;
      cell.text = text;
      return;
    }
    // A list: "[" was put there at the start, "]" comes at the end.
    if (cell.json.size() > 1) cell.json += ',';
    cell.json += json;
  }

  const CodePage& code_page_;
  std::vector<Cell>& cells_;
  StringTarget& target_;
  std::vector<const RowReader::Node*> stack_;
};

}  // namespace

std::vector<std::string> DefaultColumns(const RecordLayout& layout) {
  std::vector<std::string> columns;
  for (auto& [path, in_elements] : AllPaths(layout)) {
    if (!in_elements) columns.push_back(std::move(path));
  }
  return columns;
}

bool NamesColumn(const RecordLayout& layout, std::string_view path) {
  const auto paths = AllPaths(layout);
  return std::any_of(paths.begin(), paths.end(),
                     [&](const auto& known) { return known.first == path; });
}

std::vector<std::string> MergeColumns(const std::vector<std::string>& first,
                                      const std::vector<std::string>& second) {
  std::vector<std::string> merged = first;
  const auto has = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  for (std::size_t i = 0; i < second.size(); ++i) {
    if (has(merged, second[i])) continue;
    auto at = merged.end();
    for (std::size_t j = i + 1; j < second.size(); ++j) {
      if (has(first, second[j])) {
        at = std::find(merged.begin(), merged.end(), second[j]);
        break;
      }
    }
    merged.insert(at, second[i]);
  }
  return merged;
}

RowReader::RowReader(const RecordLayout& layout, std::span<const std::string> columns)
    : layout_(layout), columns_(columns.size()), root_(std::make_unique<Node>()) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!NamesColumn(layout, columns[i])) continue;  // a column of the other kind
    Node* node = root_.get();
    for (const std::string_view step : Steps(columns[i])) node = &node->Add(step);
    node->column = static_cast<int>(i);
    node->list = columns[i].find(kElementsMark) != std::string::npos;
  }
}

RowReader::~RowReader() = default;

std::uint64_t RowReader::Read(ByteSource& source, const CodePage& code_page,
                              std::vector<Cell>& cells) const {
  cells.assign(columns_, Cell{});
  // Lists start open, so that a list of no elements is still one.
  std::vector<const Node*> pending = {root_.get()};
  std::vector<const Node*> lists;
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    if (node->list && node->column >= 0) lists.push_back(node);
    for (const auto& [name, child] : node->children) pending.push_back(child.get());
  }
  for (const Node* list : lists) cells[static_cast<std::size_t>(list->column)].json = "[";
  StringTarget target;
  RowVisitor visitor(*root_, code_page, cells, target);
  const std::uint64_t size = WalkRecord(source, layout_, visitor);
  for (const Node* list : lists) {
    Cell& cell = cells[static_cast<std::size_t>(list->column)];
    cell.json += ']';
    cell.text = cell.json;
  }
  return size;
}

}  // namespace vemra::tool
