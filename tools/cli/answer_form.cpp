/*
 * Renders one verdict either as members of a JSON object, which the caller begins and ends, or as
 * a line of text. Both forms turn on whether the verdict has a kind: without one, its code and
 * outcome are not shown.
 */
#include "tools/cli/answer_form.hpp"

#include "tools/form/tree_view.hpp"
#include "tools/text/name_form.hpp"

namespace vemra::tool {

void WriteAnswerMembers(JsonWriter& json, const Path& file, const Verdict& verdict) {
  json.Key("File");
  WriteName(json, file);
  json.Key("Kind");
  if (!verdict.kind) {
    // Goes through Number so that null comes out as a bare word, not as a quoted string.
    json.Number("null");
    json.Key("Error");
    json.Number("null");
    json.Key("Outcome");
    json.Number("null");
  } else {
    json.String(KindName(*verdict.kind));
    json.Key("Error");
    json.Integer(verdict.code);
    json.Key("Outcome");
    json.String(verdict.outcome);
  }
  json.Key("ErrorDescription");
  json.String(verdict.description);
  // The hint only decides whether the member appears; its text is not written. Testing the kind
  // keeps the dereference below valid.
  if (!verdict.hint.empty() && verdict.kind) {
    json.Key("ReadsAs");
    json.String(KindName(OtherKind(*verdict.kind)));
  }
  if (!verdict.answers.empty()) {
    json.Key("Outcomes");
    json.BeginArray();
    for (const KindAnswer& answer : verdict.answers) {
      json.BeginObject();
      json.Key("Kind");
      json.String(KindName(answer.kind));
      json.Key("Error");
      json.Integer(answer.code);
      json.Key("Outcome");
      json.String(answer.outcome);
      json.Key("ErrorDescription");
      json.String(answer.description);
      json.EndObject();
    }
    json.EndArray();
  }
}

void WriteAnswerLine(OutputBuffer& out, const Path& file, const Verdict& verdict) {
  // An empty name as the failure texts show it: "".
  out << NameSafe(file.empty() ? DisplayPath(file) : NameBytes(file)) << ": ";
  if (!verdict.kind) {
    out << "no kind: " << LineSafe(verdict.description) << '\n';
    return;
  }
  out << verdict.code << ' ' << verdict.outcome;
  // The hint stays outside LineSafe, so any quoting covers the reason alone; with an empty
  // description it is dropped too.
  if (!verdict.description.empty()) out << ": " << LineSafe(verdict.description) << verdict.hint;
  out << '\n';
}

}  // namespace vemra::tool
