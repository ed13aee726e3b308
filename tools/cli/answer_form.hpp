#pragma once

#include "platform/path.hpp"
#include "tools/cli/file_verdict.hpp"
#include "tools/form/json_writer.hpp"
#include "tools/output/output_sink.hpp"

// One file's answer as check prints it and show prints it beside the record.
namespace vemra::tool {

// The members "File", "Kind", "Error", "Outcome" and "ErrorDescription" of
// the current object; "ReadsAs" (the other kind) after a failure that the
// other kind would not meet; "Outcomes" (each kind's answer) when `auto`
// found no kind, and then Kind, Error and Outcome are null.
void WriteAnswerMembers(JsonWriter& json, const Path& file, const Verdict& verdict);

// "NAME: CODE OUTCOME: REASON (it reads as ...)", or "NAME: no kind: WHY"
// when `auto` found none, and a line break. The name is quoted when it could
// be taken for something else (NameSafe), the reason when it holds a control
// character.
void WriteAnswerLine(OutputBuffer& out, const Path& file, const Verdict& verdict);

}  // namespace vemra::tool
