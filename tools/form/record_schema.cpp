#include "tools/form/record_schema.hpp"

#include <limits>
#include <set>
#include <string>

#include "tools/form/json_form.hpp"
#include "tools/text/code_page.hpp"

namespace vemra::tool {
namespace {

using Schema = nlohmann::ordered_json;

const char* TypeName(FieldType type) {
  switch (type) {
    case FieldType::kInt16: return "Int16";
    case FieldType::kInt32: return "Int32";
    case FieldType::kFloat32: return "Float32";
    case FieldType::kDate: return "Date";
  }
  return "";
}

Schema Ref(const std::string& name) { return {{"$ref", "#/$defs/" + name}}; }

// An object with exactly these members, all required.
Schema Closed(const Schema& properties) {
  Schema required = Schema::array();
  for (const auto& [name, property] : properties.items()) required.push_back(name);
  return {{"type", "object"},
          {"properties", properties},
          {"required", required},
          {"additionalProperties", false}};
}

Schema Bits(int digits) {
  return Closed(
      {{std::string(json_form::kBits),
        {{"type", "string"}, {"pattern", "^0[xX][0-9A-Fa-f]{" + std::to_string(digits) + "}$"}}}});
}

Schema Integer(std::int64_t least, std::int64_t most) {
  return {{"type", "integer"}, {"minimum", least}, {"maximum", most}};
}

Schema PlainDefinition(FieldType type) {
  switch (type) {
    case FieldType::kInt16:
      return Integer(std::numeric_limits<std::int16_t>::min(),
                     std::numeric_limits<std::int16_t>::max());
    case FieldType::kInt32:
      return Integer(std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max());
    case FieldType::kFloat32:
      return {{"description",
               "A 32-bit float: the shortest number that reads back to the same float, or the "
               "bit pattern of a NaN or an infinity."},
              {"oneOf", {{{"type", "number"}}, Bits(8)}}};
    case FieldType::kDate: {
      // What show writes, and what build also takes: the date alone, the
      // time to the minute, fewer digits of the millisecond.
      const Schema text = {
          {"type", "string"},
          {"pattern", R"(^\d{4}-\d{2}-\d{2}(T\d{2}:\d{2}(:\d{2}(\.\d{1,3})?)?)?$)"}};
      Schema by_value = Closed({{std::string(json_form::kDate), text},
                                {std::string(json_form::kValue), {{"type", "number"}}}});
      by_value["required"] = {std::string(json_form::kValue)};
      Schema by_text = Closed({{std::string(json_form::kDate), text}});
      by_text["required"] = {std::string(json_form::kDate)};
      return {{"description",
               "An automation date: its ISO 8601 text and its value (days since 30 December "
               "1899), or the bit pattern of a date without a calendar form. build also takes "
               "the text alone, as Date or as the date itself."},
              {"oneOf", {by_value, by_text, text, Bits(16)}}};
    }
  }
  return {};
}

class SchemaWriter {
 public:
  void Record(const RecordLayout& layout) {
    if (!records_.insert(&layout).second) return;
    Schema properties = Schema::object();
    for (const LayoutEntry& entry : layout.entries) {
      for (const PlainField& field : entry.plain) {
        properties[field.name] = Ref(TypeName(field.type));
        plain_.insert(field.type);
      }
      if (entry.kind != ItemKind::kNone) properties[entry.name] = Item(entry);
    }
    Schema definition = Closed(properties);
    definition["description"] =
        std::string("Record ") + layout.name + ": its fields in file order.";
    definitions_[layout.name] = definition;
  }

  Schema Definitions() {
    for (const FieldType type : plain_) definitions_[TypeName(type)] = PlainDefinition(type);
    definitions_["Text"] = {
        {"description",
         "A text: a string, decoded from the code page; or, when some byte has no character "
         "in the code page, its escaped form, in which \\xHH is that byte and \\\\ a backslash."},
        {"oneOf",
         {{{"type", "string"}, {"maxLength", std::numeric_limits<std::uint16_t>::max()}},
          Closed({{std::string(json_form::kEscaped),
                   {{"type", "string"}, {"pattern", R"(^([^\\]|\\\\|\\x[0-9A-Fa-f]{2})*$)"}}}})}}};
    if (dynamic_) {
      definitions_["Dimension"] = Closed(
          {{std::string(json_form::kCount), Integer(0, std::numeric_limits<std::uint32_t>::max())},
           {std::string(json_form::kLowerBound),
            Integer(std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max())}});
    }
    return definitions_;
  }

 private:
  Schema Element(const LayoutEntry& entry) {
    if (!HoldsRecords(entry.kind)) return Ref("Text");
    Record(*entry.child);
    return Ref(entry.child->name);
  }

  Schema Item(const LayoutEntry& entry) {
    switch (entry.kind) {
      case ItemKind::kNone:
      case ItemKind::kText: return Ref("Text");
      case ItemKind::kRecord: return Element(entry);
      case ItemKind::kFixedTexts:
      case ItemKind::kFixedRecords:
        return {{"type", "array"},
                {"items", Element(entry)},
                {"minItems", entry.count},
                {"maxItems", entry.count}};
      case ItemKind::kDynamicTexts:
      case ItemKind::kDynamicRecords: {
        dynamic_ = true;
        Schema array = Closed(
            {{std::string(json_form::kDimensions),
              {{"type", "array"},
               {"items", Ref("Dimension")},
               {"maxItems", std::numeric_limits<std::uint16_t>::max()}}},
             {std::string(json_form::kElements), {{"type", "array"}, {"items", Element(entry)}}}});
        array["description"] =
            "A dynamic array: its dimensions (none when not dimensioned) and its elements in "
            "storage order, as many as the product of the counts.";
        return array;
      }
    }
    return {};
  }

  std::set<const RecordLayout*> records_;
  std::set<FieldType> plain_;
  bool dynamic_ = false;
  Schema definitions_ = Schema::object();
};

}  // namespace

nlohmann::ordered_json RecordSchema(const RecordLayout& layout, const char* kind) {
  Schema pages = Schema::array();
  for (const CodePage& page : CodePage::All()) pages.push_back(page.Number());
  SchemaWriter writer;
  writer.Record(layout);
  Schema schema = {
      {"$schema", "https://json-schema.org/draft/2020-12/schema"},
      {"title", std::string("vemra show --json ") + kind},
      {"description", std::string("The leading ") + layout.name + " record of an " + kind +
                          " file, as vemra show --json writes it and vemra build reads it."},
  };
  Schema top =
      Closed({{std::string(json_form::kCodePage),
               {{"description", "The code page the texts were decoded from."}, {"enum", pages}}},
              {layout.name, Ref(layout.name)}});
  for (auto& [name, value] : top.items()) schema[name] = value;
  schema["$defs"] = writer.Definitions();
  return schema;
}

}  // namespace vemra::tool
