/*
 * Builds the JSON Schemas for the lines of check --json and of show --json over many files. Both
 * start from the same members and the same required list, so the answer part cannot drift apart
 * between them. LinesSchema then adds the code page, the records and the definitions that
 * RecordSchema gives for the chosen layouts. Both forbid additional properties, so a member newly
 * written to an answer must be added here as well, or its lines no longer validate.
 */
#include "tools/form/answer_schema.hpp"

#include <string>
#include <vector>

#include "records/layout_tables.hpp"
#include "tools/form/json_form.hpp"
#include "tools/form/record_schema.hpp"
#include "translator/outcome.hpp"

namespace vemra::tool {
namespace {

using Schema = nlohmann::ordered_json;

constexpr const char* kDialect = "https://json-schema.org/draft/2020-12/schema";

// Accepts either the given schema or null. oneOf wants exactly one match, so the given schema must
// not accept null itself.
Schema Nullable(Schema schema) { return {{"oneOf", {std::move(schema), {{"type", "null"}}}}}; }

Schema KindSchema() { return {{"enum", {"experiment", "environment"}}}; }

// Lists the codes of both kinds, counting up from each kind's NoError. This holds only while both
// enumerations run without gaps in the order of kOutcomeMemberNames: the name at index 2 belongs
// to NoError + 2.
Schema ErrorSchema() {
  Schema codes = Schema::array();
  for (int base : {static_cast<int>(CdtaError::NoError), static_cast<int>(MdtaError::NoError)}) {
    for (std::size_t i = 0; i < kOutcomeMemberNames.size(); ++i) {
      codes.push_back(base + static_cast<int>(i));
    }
  }
  return {{"enum", codes}};
}

// Uses the same table of names as ErrorSchema, but the two schemas stand apart: nothing here ties
// a code to its own name.
Schema OutcomeSchema() {
  Schema names = Schema::array();
  for (const std::string_view name : kOutcomeMemberNames) names.push_back(std::string(name));
  return {{"enum", names}};
}

// The members of an answer, in the order they are written.
Schema AnswerProperties() {
  // The answer for one kind, as listed under Outcomes. Its kind is always known there, so unlike
  // in the outer answer, Kind, Error and Outcome may not be null.
  Schema kind_answer = {{"type", "object"},
                        {"properties",
                         {{"Kind", KindSchema()},
                          {"Error", ErrorSchema()},
                          {"Outcome", OutcomeSchema()},
                          {"ErrorDescription", {{"type", "string"}}}}},
                        {"required", {"Kind", "Error", "Outcome", "ErrorDescription"}},
                        {"additionalProperties", false}};
  return {
      {"File",
       {{"description",
         "The file's name, which gives back its very bytes: a string when the name is UTF-8 "
         "(on Windows: when its UTF-16 form is well formed); otherwise {\"Escaped\": ...}, in "
         "which \\xHH stands for a byte that is not part of UTF-8 (on Windows: of the name's "
         "WTF-8 form), \\\\ for a backslash, and every other character for its UTF-8 bytes."},
        {"oneOf",
         {{{"type", "string"}},
          {{"type", "object"},
           {"properties",
            {{std::string(json_form::kEscaped),
              {{"type", "string"}, {"pattern", R"(^([^\\]|\\\\|\\x[0-9A-Fa-f]{2})*$)"}}}}},
           {"required", {std::string(json_form::kEscaped)}},
           {"additionalProperties", false}}}}}},
      {"Kind",
       {{"description",
         "The kind named, or found by auto; null when auto found both kinds or neither."},
        {"oneOf", {KindSchema(), {{"type", "null"}}}}}},
      {"Error",
       {{"description", "The outcome code a translation would leave; null with Kind."},
        {"oneOf", {ErrorSchema(), {{"type", "null"}}}}}},
      {"Outcome", Nullable(OutcomeSchema())},
      {"ErrorDescription",
       {{"description", "Why it would fail; empty when it would translate."}, {"type", "string"}}},
      {"ReadsAs",
       {{"description", "After a failure: the other kind, as which the file would translate."},
        {"enum", {"experiment", "environment"}}}},
      {"Outcomes",
       {{"description", "When auto found no kind: what a translation as each kind would answer."},
        {"type", "array"},
        {"items", kind_answer},
        {"minItems", 2},
        {"maxItems", 2}}}};
}

// ReadsAs and Outcomes are left out because they appear only in some answers. Plain strings in
// braces become a JSON array; pairs that begin with a string would become an object.
Schema AnswerRequired() { return {"File", "Kind", "Error", "Outcome", "ErrorDescription"}; }

}  // namespace

nlohmann::ordered_json AnswerSchema() {
  return {{"$schema", kDialect},
          {"title", "vemra check --json"},
          {"description",
           "One line of vemra check --json: what a translation of one file would "
           "answer."},
          {"type", "object"},
          {"properties", AnswerProperties()},
          {"required", AnswerRequired()},
          {"additionalProperties", false}};
}

// Starts from the answer's members and merges in one record schema for each layout the kind
// allows. The members must be complete before the schema is put together, since `properties` is
// copied into it.
nlohmann::ordered_json LinesSchema(std::string_view kind) {
  Schema properties = AnswerProperties();
  Schema definitions = Schema::object();
  std::vector<const RecordLayout*> layouts;
  // Each test excludes only the opposite kind, so "experiment" and "environment" give one layout
  // each, and auto gives both.
  if (kind != "environment") layouts.push_back(&kExpConfigLayout);
  if (kind != "experiment") layouts.push_back(&kMdtaHeaderLayout);
  for (const RecordLayout* layout : layouts) {
    const Schema record =
        RecordSchema(*layout, layout == &kExpConfigLayout ? "experiment" : "environment");
    // The code page is described once, by the first layout; with two layouts the second's
    // description is not looked at.
    if (!properties.contains(json_form::kCodePage)) {
      properties[std::string(json_form::kCodePage)] =
          record["properties"][std::string(json_form::kCodePage)];
    }
    // The record becomes a member under its layout's name, beside the answer's members rather than
    // inside one of them.
    properties[layout->name] = record["properties"][layout->name];
    // The definitions move into a single $defs at the root, where references from the root still
    // find them. If both layouts define the same name, the later one replaces the earlier, so
    // shared names must mean the same.
    for (const auto& [name, definition] : record["$defs"].items()) definitions[name] = definition;
  }
  Schema schema = {
      {"$schema", kDialect},
      {"title", "vemra show --json, one line a file"},
      {"description",
       "One line of vemra show --json over many files (-r, --files-from, several files or "
       "--lines): the answer that check --json gives for the file and, when the record of the "
       "kind found decodes, the code page and the record under its name. With --fields the "
       "record is given instead as one member a field path, null where the file has none."},
      {"type", "object"},
      {"properties", properties},
      {"required", AnswerRequired()},
      {"additionalProperties", false},
  };
  // A record comes with its code page.
  schema["dependentRequired"] = Schema::object();
  for (const RecordLayout* layout : layouts) {
    // The braces make an array of one name. The rule works one way: a record requires the code
    // page, but the code page does not require a record.
    schema["dependentRequired"][layout->name] = {std::string(json_form::kCodePage)};
  }
  schema["$defs"] = definitions;
  return schema;
}

}  // namespace vemra::tool
